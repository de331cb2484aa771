/*
 * Sends the program's requests through one loop: sendChecked checks the address, then runs
 * exchangeOnce once per hop, each on its own HttpExchange, and follows up to kMaxRedirects
 * redirects itself. One deadline, made from the total limit before the first hop, bounds all hops
 * together. Sensitive headers are dropped on any hop whose origin differs from the first. Only a
 * 200 body is decoded to text, on a pool thread when large, and streamed requests hand 2xx bodies
 * to a sink instead. get, postJson, send and stream are thin wrappers that build a Request and
 * await sendChecked.
 */
#include "net/content_request.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <QDeadlineTimer>
#include <QPointer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <memory>

#include "build_settings.h"
#include "http_exchange.h"
#include "net/text_decoding.h"
#include "os/transport_rule.h"

namespace lumi::net {
namespace {

// Scheme, host and port are compared together; two addresses differ in origin if any one of the
// three differs.
struct Origin {
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

Origin originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

// The one transport rule, for the first address and every redirect.
bool isAllowed(const QUrl& url) {
    // An address that does not parse is refused before the transport rule is asked.
    return url.isValid() &&
           os::transportAllowed(url.scheme().toStdString(), url.host().toStdString());
}

QByteArray headerValue(AppHeader header) {
    const auto& settings = build_settings::current();
    switch (header) {
        case AppHeader::AppToken:
            return QByteArray::fromStdString(settings.appToken);
        case AppHeader::Key:
            return QByteArray::fromStdString(settings.appKey);
        case AppHeader::None:
            break;
    }
    // None, and a setting left empty, both give an empty value, which contentRequest takes to mean
    // no header.
    return {};
}

struct Exchange {
    int status = 0;
    QByteArray contentType;
    QByteArray location;
    QByteArray body;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What a streamed request adds to a plain one.
struct Streaming {
    BodySink sink;
    QPointer<Cancellation> cancellation;
};

// One request on a connection of its own, closed when the exchange is over, so no connection
// is kept or shared.
QCoro::Task<Exchange> exchangeOnce(QByteArray method, QUrl url, HeaderList headers, QByteArray body,
                                   bool hasBody, RequestLimits limits,
                                   std::optional<QDeadlineTimer> deadline,
                                   const Streaming* streaming) {
    // One hop builds an HttpExchange with the silence, trickle and size limits and wires
    // cancellation, streaming and the remaining time to it. It then starts the exchange, waits for
    // its finished signal, and turns the outcome into an Exchange or a RequestError.
    const int inactivityMs = int(limits.inactivity.count());
    const HttpExchange::LowSpeed lowSpeed{kLowSpeedBytes,
                                          int(std::chrono::milliseconds(kLowSpeedWindow).count())};
    auto exchange = std::make_unique<HttpExchange>(method, url, headers, body, hasBody,
                                                   inactivityMs, lowSpeed, limits.maxBodyBytes);
    HttpExchange* raw = exchange.get();

    // These flags are set by the abort handlers below, so the failure they cause is reported as a
    // cancellation or a timeout rather than as the exchange's own error.
    bool cancelled = false;
    qint64 received = 0;
    if (streaming) {
        if (!streaming->cancellation.isNull()) {
            // A cancel made before this hop starts fails it at once, so no later hop of a
            // cancelled request opens a connection.
            if (streaming->cancellation->isCancelled()) {
                throw RequestError(RequestError::Kind::Network,
                                   QStringLiteral("the request was cancelled"));
            }
            // Because raw is the context, this connection goes away when the exchange is destroyed
            // at the end of the hop.
            QObject::connect(streaming->cancellation.data(), &Cancellation::cancelRequested, raw,
                             [&cancelled, raw] {
                                 cancelled = true;
                                 raw->abort(QStringLiteral("the request was cancelled"));
                             });
        }
        // received counts across all pieces of this hop, so the sink sees running totals: pieces
        // of 4000 and 3000 bytes report 4000, then 7000.
        raw->streamBody([sink = &streaming->sink, raw, &received](QByteArrayView piece) {
            received += piece.size();
            return (*sink)(piece, received, raw->declaredLength());
        });
    }

    bool timedOut = false;
    QTimer limit;
    if (deadline) {
        const qint64 remaining = deadline->remainingTime();
        // If earlier hops have used up the shared deadline, this hop fails here without sending
        // anything.
        if (remaining <= 0) {
            throw RequestError(RequestError::Kind::TimeLimit, QStringLiteral("time limit"));
        }
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, exchange.get(), [&timedOut, &exchange] {
            timedOut = true;
            exchange->abort(QStringLiteral("time limit"));
        });
        limit.start(int(remaining));
    }

    raw->start();
    co_await qCoro(raw, &HttpExchange::finished);
    limit.stop();

    const HttpExchange::Result& result = exchange->result();
    // The flags are checked before the result, because an abort leaves the result incomplete and
    // its error would hide the reason.
    if (timedOut) {
        throw RequestError(RequestError::Kind::TimeLimit,
                           QStringLiteral("no answer from %1 in time").arg(url.host()));
    }
    if (cancelled) {
        throw RequestError(RequestError::Kind::Network,
                           QStringLiteral("the request was cancelled"));
    }
    // tooLarge separates a body over limits.maxBodyBytes from every other network failure.
    if (!result.complete) {
        throw RequestError(result.tooLarge ? RequestError::Kind::TooLarge
                                           : RequestError::Kind::Network,
                           result.error);
    }
    Exchange out;
    out.status = result.response.status;
    out.contentType = result.response.header("Content-Type");
    out.location = result.response.header("Location");
    out.body = result.response.body;
    co_return out;
}

// A body this large (one subject's questions are megabytes) is decoded on a pool thread, so the
// caller's event loop keeps running meanwhile; a small one costs less than the hand-over.
constexpr qsizetype kDecodeOnPoolBytes = 256 * 1024;

QCoro::Task<std::optional<QString>> decodeBodyAside(QByteArray body, QByteArray contentType) {
    // For example, a 100 KB body is decoded inline, while a 5 MB body goes to the pool.
    if (body.size() < kDecodeOnPoolBytes) {
        co_return decodeBody(body, contentType);
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> decoded = promise->future();
    promise->start();
    // The pool's copies of body and contentType share their bytes with the caller's.
    QThreadPool::globalInstance()->start([promise, body, contentType] {
        promise->addResult(decodeBody(body, contentType));
        promise->finish();
    });
    // A nullopt from decodeBody means the bytes are invalid in their charset; sendChecked turns it
    // into a Decoding error.
    co_return co_await decoded;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials go only to the origin they were meant for.
bool isSensitive(const QByteArray& name) {
    return name.compare("authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("x-app-token", Qt::CaseInsensitive) == 0;
}

// Shared by every entry point, it validates the first address and then loops hop by hop until an
// answer is not a followed redirect; streaming is null for plain requests.
QCoro::Task<Reply> sendChecked(Request request, RequestLimits limits,
                               const Streaming* streaming = nullptr) {
    QUrl url = request.url;
    if (!isAllowed(url)) {
        throw RequestError(RequestError::Kind::Address,
                           QStringLiteral("not an allowed address: %1")
                               .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    }
    std::optional<QDeadlineTimer> deadline;
    if (limits.total) {
        // Made once before the first hop, so every redirect draws on the same total budget instead
        // of restarting it.
        deadline = QDeadlineTimer(limits.total->count());
    }
    // The origin of the caller's address; each later hop is compared with this, not with the
    // previous hop.
    const Origin origin = originOf(url);
    QByteArray method = request.method;
    bool hasBody = request.body.has_value();
    QByteArray body = request.body.value_or(QByteArray());
    HeaderList headers = request.headers;

    for (int redirects = 0;; ++redirects) {
        HeaderList hopHeaders = headers;
        // They are stripped from a copy only, so a redirect back to the first origin sends them
        // again.
        if (!(originOf(url) == origin)) {
            hopHeaders.removeIf([](const auto& header) { return isSensitive(header.first); });
        }
        // Arguments are named values: GCC 12 mishandles temporaries inside a co_await
        // expression (it destroys them twice).
        auto pending =
            exchangeOnce(method, url, hopHeaders, body, hasBody, limits, deadline, streaming);
        const Exchange exchange = co_await std::move(pending);

        // A redirect without a Location header, or any redirect when following is off, is returned
        // as the reply itself.
        if (limits.followRedirects && isRedirect(exchange.status) &&
            !exchange.location.isEmpty()) {
            // Five redirects are followed; a sixth answer that redirects again fails here.
            if (redirects == kMaxRedirects) {
                throw RequestError(RequestError::Kind::TooManyRedirects,
                                   QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(exchange.location));
            // Every redirect target passes the same transport rule, and a move from https to any
            // other scheme is refused.
            if (!isAllowed(next) || (url.scheme().toLower() == QLatin1String("https") &&
                                     next.scheme().toLower() != QLatin1String("https"))) {
                throw RequestError(
                    RequestError::Kind::Address,
                    QStringLiteral("refused redirect to %1")
                        .arg(next.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
            }
            // As browsers do: 303 always, and 301/302 after a POST, continue as a GET.
            if (exchange.status == 303 ||
                ((exchange.status == 301 || exchange.status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
                hasBody = false;
                // Removed from headers rather than hopHeaders, so every later hop also goes
                // without it.
                headers.removeIf([](const auto& header) {
                    return header.first.compare("content-type", Qt::CaseInsensitive) == 0;
                });
            }
            url = next;
            continue;
        }

        Reply reply;
        reply.status = exchange.status;
        reply.contentType = exchange.contentType;
        reply.body = exchange.body;
        // Only a 200 answer to a non-streamed request is decoded; any other status keeps its raw
        // body with empty text.
        if (reply.isSuccess() && !streaming) {
            auto decoding = decodeBodyAside(reply.body, reply.contentType);
            std::optional<QString> text = co_await std::move(decoding);
            if (!text) {
                throw RequestError(
                    RequestError::Kind::Decoding,
                    QStringLiteral("body of %1 is not valid in its charset").arg(url.path()));
            }
            reply.text = std::move(*text);
        }
        co_return reply;
    }
}

// A content-server request: the application header where asked, a JSON body as UTF-8.
QCoro::Task<Reply> contentRequest(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                  AppHeader header, TimeLimit timeLimit) {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    const QByteArray appHeader = headerValue(header);
    if (!appHeader.isEmpty()) {
        request.headers.append(qMakePair(QByteArray("x-app-token"), appHeader));
    }
    // Only requests that carry a body get a content type, so get sends none.
    if (body) {
        request.headers.append(
            qMakePair(QByteArray("content-type"), QByteArray("application/json; charset=utf-8")));
    }
    request.body = std::move(body);
    RequestLimits limits;
    limits.total = timeLimit;
    auto pending = sendChecked(std::move(request), limits);
    co_return co_await std::move(pending);
}

}  // namespace

QString encodeUriComponent(const QString& value) {
    // toPercentEncoding encodes the UTF-8 bytes and keeps letters, digits and -._~, and the extra
    // set also keeps !*'(). The result is ASCII, so reading it back as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!~*'()"));
}

// Query values are joined as written unless encode is set: the value "a&b" encoded gives
// "k=a%26b", while left raw it would split into a second pair.
QUrl getAddress(const QString& base, const QString& path, const QList<QueryValue>& query) {
    QString text = base + path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const QueryValue& item = query[i];
        text += (i == 0 ? QLatin1Char('?') : QLatin1Char('&')) + item.key + QLatin1Char('=') +
                (item.encode ? encodeUriComponent(item.value) : item.value);
    }
    return QUrl(text, QUrl::TolerantMode);
}

QUrl contentAddress(const QString& path, const QList<QueryValue>& query) {
    return getAddress(QString::fromStdString(build_settings::current().contentServerBase), path,
                      query);
}

QCoro::Task<Reply> get(QUrl url, AppHeader header, TimeLimit timeLimit) {
    const QByteArray method = "GET";
    const std::optional<QByteArray> noBody;
    auto pending = contentRequest(method, std::move(url), noBody, header, timeLimit);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> postJson(QUrl url, QByteArray jsonText, AppHeader header, TimeLimit timeLimit) {
    const QByteArray method = "POST";
    const std::optional<QByteArray> body = std::move(jsonText);
    auto pending = contentRequest(method, std::move(url), body, header, timeLimit);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> send(Request request, RequestLimits limits) {
    auto pending = sendChecked(std::move(request), limits);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> stream(Request request, BodySink sink, RequestLimits limits,
                          Cancellation* cancellation) {
    // Lives in this frame, which outlasts every exchange of the request.
    const Streaming streaming{std::move(sink), cancellation};
    auto pending = sendChecked(std::move(request), limits, &streaming);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> postJson(QUrl url, QJsonDocument document, AppHeader header,
                            TimeLimit timeLimit) {
    auto pending =
        postJson(std::move(url), document.toJson(QJsonDocument::Compact), header, timeLimit);
    co_return co_await std::move(pending);
}

}  // namespace lumi::net
