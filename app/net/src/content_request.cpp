#include "net/content_request.h"

#include <qcoro/qcorosignal.h>
#include <QDeadlineTimer>
#include <QTimer>
#include <memory>

#include "build_settings.h"
#include "http_exchange.h"
#include "net/text_decoding.h"

namespace lumi::net {
namespace {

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

bool isHttp(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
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
    return {};
}

struct Exchange {
    int status = 0;
    QByteArray contentType;
    QByteArray location;
    QByteArray body;
};

// One request on a connection of its own, closed when the exchange is over, so no connection
// is kept or shared.
QCoro::Task<Exchange> exchangeOnce(QByteArray method, QUrl url, QByteArray body,
                                   QByteArray appHeader, bool hasBody,
                                   std::optional<QDeadlineTimer> deadline) {
    HttpExchange::HeaderList headers;
    if (!appHeader.isEmpty()) {
        headers.append(qMakePair(QByteArray("x-app-token"), appHeader));
    }
    if (hasBody) {
        headers.append(
            qMakePair(QByteArray("content-type"), QByteArray("application/json; charset=utf-8")));
    }
    const int inactivityMs = int(std::chrono::milliseconds(kInactivityLimit).count());
    auto exchange =
        std::make_unique<HttpExchange>(method, url, headers, body, hasBody, inactivityMs);

    bool timedOut = false;
    QTimer limit;
    if (deadline) {
        const qint64 remaining = deadline->remainingTime();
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

    HttpExchange* raw = exchange.get();
    raw->start();
    co_await qCoro(raw, &HttpExchange::finished);
    limit.stop();

    const HttpExchange::Result& result = exchange->result();
    if (timedOut) {
        throw RequestError(RequestError::Kind::TimeLimit,
                           QStringLiteral("no answer from %1 in time").arg(url.host()));
    }
    if (!result.complete) {
        throw RequestError(RequestError::Kind::Network, result.error);
    }
    Exchange out;
    out.status = result.response.status;
    out.contentType = result.response.header("Content-Type");
    out.location = result.response.header("Location");
    out.body = result.response.body;
    co_return out;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QCoro::Task<Reply> send(QByteArray method, QUrl url, QByteArray body, bool hasBody,
                        AppHeader header, TimeLimit timeLimit) {
    if (!isHttp(url)) {
        throw RequestError(RequestError::Kind::Address,
                           QStringLiteral("not an http address: %1").arg(url.toString()));
    }
    std::optional<QDeadlineTimer> deadline;
    if (timeLimit) {
        deadline = QDeadlineTimer(timeLimit->count());
    }
    const Origin origin = originOf(url);
    const QByteArray appHeader = headerValue(header);

    for (int redirects = 0;; ++redirects) {
        // The application header goes only to the origin it was meant for.
        // Arguments are named values: GCC 12 mishandles temporaries inside a co_await
        // expression (it destroys them twice).
        const QByteArray hopHeader = originOf(url) == origin ? appHeader : QByteArray();
        auto pending = exchangeOnce(method, url, body, hopHeader, hasBody, deadline);
        const Exchange exchange = co_await std::move(pending);

        if (isRedirect(exchange.status) && !exchange.location.isEmpty()) {
            if (redirects == kMaxRedirects) {
                throw RequestError(RequestError::Kind::TooManyRedirects,
                                   QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(exchange.location));
            if (!isHttp(next) || (url.scheme().toLower() == QLatin1String("https") &&
                                  next.scheme().toLower() != QLatin1String("https"))) {
                throw RequestError(RequestError::Kind::Address,
                                   QStringLiteral("refused redirect to %1").arg(next.toString()));
            }
            // As browsers do: 303 always, and 301/302 after a POST, continue as a GET.
            if (exchange.status == 303 ||
                ((exchange.status == 301 || exchange.status == 302) && method == "POST")) {
                method = "GET";
                body.clear();
                hasBody = false;
            }
            url = next;
            continue;
        }

        Reply reply;
        reply.status = exchange.status;
        reply.contentType = exchange.contentType;
        reply.body = exchange.body;
        if (reply.isSuccess()) {
            auto text = decodeBody(reply.body, reply.contentType);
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

}  // namespace

QString encodeUriComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!~*'()"));
}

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
    auto pending = send(method, std::move(url), QByteArray(), false, header, timeLimit);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> postJson(QUrl url, QByteArray jsonText, AppHeader header, TimeLimit timeLimit) {
    const QByteArray method = "POST";
    auto pending = send(method, std::move(url), std::move(jsonText), true, header, timeLimit);
    co_return co_await std::move(pending);
}

QCoro::Task<Reply> postJson(QUrl url, QJsonDocument document, AppHeader header,
                            TimeLimit timeLimit) {
    auto pending =
        postJson(std::move(url), document.toJson(QJsonDocument::Compact), header, timeLimit);
    co_return co_await std::move(pending);
}

}  // namespace lumi::net
