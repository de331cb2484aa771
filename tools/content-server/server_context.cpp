/*
 * Serves every request that QHttpServer routes nowhere: dispatch turns it into a Request and
 * unpacks redirect hops, serve applies per-path faults, method and credential checks and records
 * the request, and send frames the HTTP response and writes it itself on the socket
 * TrackingTcpServer marked current. A faulted reply goes through answerFaulted, which can cut the
 * connection or rewrite status, body and content type, while redirect builds chains of 307s
 * through the hop path. Writes always happen from a timer parented to the socket, so a late or
 * trickled answer is dropped when the client leaves. Routes, faults, recorded requests and reset
 * hooks are the state shared across requests.
 */
#include "server_context.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// Paths under this prefix are never faulted and never recorded in received().
const QString kControlPrefix = QStringLiteral("/__control/");
// Intermediate stop of a redirect chain; dispatch unpacks it back into the original request.
const QString kHopPath = QStringLiteral("/__control/hop");

// Any other method maps to "UNKNOWN", which matches no route method and so gets 405 unless the
// route accepts every method.
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

// A status not listed here gets the generic phrase "Status"; clients go by the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Drops every parameter named charset from a content type, keeping the others.
QByteArray withoutCharset(const QByteArray& contentType) {
    // For example "application/json; charset=utf-8; x=1" becomes "application/json; x=1". The
    // first part is always kept, even if it starts with "charset".
    QList<QByteArray> kept;
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i].trimmed().toLower().startsWith("charset")) {
            continue;
        }
        kept.append(parts[i].trimmed());
    }
    return kept.join("; ");
}

// Constant-time comparison, so the header check gives nothing away by its timing.
bool sameSecret(const QByteArray& given, const QByteArray& expected) {
    // Different lengths return at once; equal lengths always walk every byte, OR-ing the
    // differences, so the time does not depend on where they differ.
    if (given.size() != expected.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return diff == 0;
}

}  // namespace

// Returns the first header whose name matches without regard to case, or an empty array when none
// does; hasHeader tells an absent header from an empty one.
QByteArray ServerContext::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool ServerContext::Request::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

ServerContext::Reply ServerContext::Reply::json(const QJsonDocument& document, int status) {
    Reply reply;
    reply.status = status;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

ServerContext::Reply ServerContext::Reply::text(const QByteArray& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

ServerContext::Reply ServerContext::Reply::error(int status, const QString& message) {
    return json(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}), status);
}

ServerContext::ServerContext(QHttpServer& server, QString dataDir, QByteArray appToken,
                             QByteArray appKey)
    : server_(server),
      dataDir_(std::move(dataDir)),
      appToken_(std::move(appToken)),
      appKey_(std::move(appKey)) {}

ServerContext::~ServerContext() = default;

void ServerContext::log(const QString& line) const {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void ServerContext::addRoute(const QString& path, const QByteArray& method, Credential credential,
                             Handler handler) {
    // One route per path: a later addRoute for the same path replaces the earlier one, whatever
    // its method.
    routes_[path] = Route{method, credential, std::move(handler)};
}

QList<ServerContext::Request> ServerContext::received(const QString& path) const {
    const auto it = received_.find(path);
    return it == received_.end() ? QList<Request>{} : it->second;
}

void ServerContext::addResetHook(std::function<void()> hook) {
    resetHooks_.append(std::move(hook));
}

// Faults and records are cleared first, then each route group's hook runs in registration order.
void ServerContext::reset() {
    faults_.clear();
    received_.clear();
    for (const auto& hook : resetHooks_) {
        hook();
    }
}

void ServerContext::dispatch(const QHttpServerRequest& httpRequest) {
    // Read before anything else: TrackingTcpServer set it when this connection's data arrived,
    // just before QHttpServer parsed it.
    QTcpSocket* socket = currentSocket_;
    Request request;
    request.method = methodName(httpRequest.method());
    request.path = httpRequest.url().path();
    request.rawQuery = httpRequest.url().query(QUrl::FullyEncoded).toLatin1();
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();

    // Ordinary requests start with -1, meaning no redirect chain has begun yet.
    if (request.path != kHopPath) {
        serve(socket, request, -1);
        return;
    }
    // A hop of a redirect chain carries the original path and query and how many redirects are
    // still to come; at zero the original route answers.
    bool ok = false;
    // For example /__control/hop?left=1&path=%2Fa&query=x%3D1 serves /a?x=1 with one more redirect
    // to go.
    const int left = request.query.queryItemValue(QStringLiteral("left")).toInt(&ok);
    Request inner = request;
    inner.path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    inner.rawQuery =
        request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).toLatin1();
    inner.query = QUrlQuery(QString::fromLatin1(inner.rawQuery));
    // A missing or negative count, or a path not starting with '/', is refused rather than served.
    if (!ok || left < 0 || !inner.path.startsWith(QLatin1Char('/'))) {
        send(socket, request, Reply::error(400, QStringLiteral("bad hop")), 0);
        return;
    }
    serve(socket, inner, left);
}

void ServerContext::serve(QTcpSocket* socket, const Request& request, int redirectsLeft) {
    const bool isControl = request.path.startsWith(kControlPrefix);
    const Fault* fault = isControl ? nullptr : faults_.find(request.path);

    if (fault != nullptr && fault->redirects > 0) {
        // With redirects = 2, the first request redirects to a hop with left=1, that hop redirects
        // again (to redirectTo, if set, or a hop with left=0), and at left=0 the route answers.
        const int left = redirectsLeft < 0 ? fault->redirects : redirectsLeft;
        if (left > 0) {
            redirect(socket, request, *fault, left);
            return;
        }
    }

    const auto it = routes_.find(request.path);
    // Unknown paths get 404 before being recorded.
    if (it == routes_.end()) {
        send(socket, request, Reply::error(404, QStringLiteral("no such endpoint")), 0);
        return;
    }
    const Route& route = it->second;
    // A route registered with an empty method accepts any method.
    if (!route.method.isEmpty() && route.method != request.method) {
        send(socket, request, Reply::error(405, QStringLiteral("method not allowed")), 0);
        return;
    }
    // Recorded before the credential check, so requests later refused with 401 still show in
    // received(); a hop is recorded under its original path.
    if (!isControl) {
        received_[request.path].append(request);
    }

    // Both AppToken and Key routes read the same X-App-Token header; only the expected value
    // differs.
    const QByteArray expected = route.credential == Credential::AppToken ? appToken_
                                : route.credential == Credential::Key    ? appKey_
                                                                         : QByteArray();
    if (route.credential != Credential::None &&
        !sameSecret(request.header("X-App-Token"), expected)) {
        send(socket, request, Reply::error(401, QStringLiteral("unauthorized")), 0);
        return;
    }

    // Without a fault the handler's own delay decides when the reply is written.
    if (fault == nullptr) {
        Reply reply = route.handler(request);
        const int delayMs = reply.delayMs;
        send(socket, request, std::move(reply), delayMs);
        return;
    }
    // A delayed answer is made when its delay ends, and only for a client still waiting: one
    // that gave up meanwhile changed nothing, just as it believes.
    const Fault switched = *fault;
    const Handler handler = route.handler;
    const auto answer = [this, socket, request, switched, handler] {
        if (socket != nullptr && socket->state() != QAbstractSocket::ConnectedState) {
            log(QStringLiteral("%1 %2 -> client gone before the delayed answer")
                    .arg(QString::fromLatin1(request.method), request.path));
            return;
        }
        answerFaulted(socket, request, switched, handler);
    };
    // Without a socket there is nothing to wait on, so the answer runs at once.
    if (switched.delayMs > 0 && socket != nullptr) {
        // Parented to the socket, so the timer is destroyed with the socket if the connection goes
        // first.
        QTimer::singleShot(switched.delayMs, socket, answer);
    } else {
        answer();
    }
}

void ServerContext::answerFaulted(QTcpSocket* socket, const Request& request, const Fault& fault,
                                  const Handler& handler) {
    // A cut aborts the connection without writing anything, so the client sees a reset rather than
    // an empty reply.
    if (fault.cut) {
        log(QStringLiteral("%1 %2 -> cut").arg(QString::fromLatin1(request.method), request.path));
        if (socket != nullptr) {
            socket->abort();
        }
        return;
    }
    // A fault that makes the answer alone never runs the route: a faulted 500 stores nothing.
    Reply reply = fault.answersAlone()
                      ? Reply::error(fault.status != 0 ? fault.status : 200,
                                     QStringLiteral("fault switched on for this path"))
                      : handler(request);
    // Overrides apply in order: status, broken JSON, content type, charset removal, body, so a
    // fixed body replaces the broken JSON and charset removal also applies to an overridden
    // content type.
    if (fault.status != 0) {
        reply.status = fault.status;
    }
    if (fault.badJson) {
        reply.body = "{\"broken\": [1, 2";
    }
    if (fault.contentType) {
        reply.contentType = *fault.contentType;
    }
    if (fault.noCharset) {
        reply.contentType = withoutCharset(reply.contentType);
    }
    if (fault.body) {
        reply.body = *fault.body;
    }
    // When the fault had a delay it has already been waited out, so the handler's delay is
    // dropped: a 500 ms fault on a handler asking 600000 ms writes right after 500 ms.
    const int ownDelayMs = fault.delayMs > 0 ? 0 : reply.delayMs;  // the fault's delay wins
    send(socket, request, std::move(reply), ownDelayMs, fault.framing, fault.trickleBytesPerSecond);
}

void ServerContext::redirect(QTcpSocket* socket, const Request& request, const Fault& fault,
                             int redirectsLeft) {
    QByteArray location;
    // The last redirect of a chain leaves for redirectTo with the path appended (slashes kept) and
    // the raw query, so the chain ends at another server.
    if (redirectsLeft == 1 && !fault.redirectTo.isEmpty()) {
        location = fault.redirectTo.toLatin1() + QUrl::toPercentEncoding(request.path, "/") +
                   (request.rawQuery.isEmpty() ? QByteArray() : "?" + request.rawQuery);
    } else {
        // Every other redirect points to this server's hop path, with the count decremented and
        // the path and query percent-encoded as parameters.
        QUrlQuery hop;
        hop.addQueryItem(QStringLiteral("left"), QString::number(redirectsLeft - 1));
        hop.addQueryItem(QStringLiteral("path"),
                         QString::fromLatin1(QUrl::toPercentEncoding(request.path)));
        hop.addQueryItem(QStringLiteral("query"),
                         QString::fromLatin1(QUrl::toPercentEncoding(request.rawQuery)));
        location = kHopPath.toLatin1() + "?" + hop.query(QUrl::FullyEncoded).toLatin1();
    }
    Reply reply;
    // 307 keeps the method and the body, so a POST arrives at the end of the chain as sent.
    reply.status = 307;
    // A redirect carries no body, so it also sends no Content-Type.
    reply.contentType.clear();
    reply.headers.append({"Location", location});
    send(socket, request, std::move(reply), 0);
}

void ServerContext::send(QTcpSocket* socket, const Request& request, Reply reply, int delayMs,
                         Fault::Framing framing, int trickleBytesPerSecond) {
    log(QStringLiteral("%1 %2 -> %3")
            .arg(QString::fromLatin1(request.method), request.path)
            .arg(reply.status));
    // The line is logged even without a socket; only the write is skipped.
    if (socket == nullptr) {
        return;
    }
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        bytes += "Content-Type: " + reply.contentType + "\r\n";
    }
    // Length sends Content-Length and Chunked sends Transfer-Encoding; any other framing sends
    // neither, so the body ends only when the connection closes.
    if (framing == Fault::Framing::Length) {
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    } else if (framing == Fault::Framing::Chunked) {
        bytes += "Transfer-Encoding: chunked\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // One request per connection: the client never reuses one, and a closed connection keeps
    // a late (delayed) answer from mixing with the next request.
    bytes += "Connection: close\r\n\r\n";
    // A HEAD reply keeps every header, Content-Length included, but carries no body.
    if (request.method != "HEAD") {
        if (framing == Fault::Framing::Chunked) {
            // Small chunks, one with an extension, and a trailer: what a client must skip.
            constexpr qsizetype kChunk = 7;
            // A 10-byte body becomes "7;part=1" with 7 bytes, then "3" with 3 bytes, then the zero
            // chunk and the trailer.
            for (qsizetype at = 0; at < reply.body.size(); at += kChunk) {
                const QByteArray piece = reply.body.mid(at, kChunk);
                bytes += QByteArray::number(piece.size(), 16) + (at == 0 ? ";part=1" : "") +
                         "\r\n" + piece + "\r\n";
            }
            bytes += "0\r\nX-Trailer: end\r\n\r\n";
        } else {
            bytes += reply.body;
        }
    }
    // Written after the HTTP server has finished with the request; the socket as context drops
    // the write when the client has gone away in the meantime.
    QTimer::singleShot(delayMs, socket, [socket, bytes, trickleBytesPerSecond] {
        if (trickleBytesPerSecond > 0) {
            trickle(socket, bytes, trickleBytesPerSecond);
            return;
        }
        socket->write(bytes);
        // disconnectFromHost closes only after the pending bytes are written.
        socket->disconnectFromHost();
    });
}

void ServerContext::trickle(QTcpSocket* socket, const QByteArray& bytes, int bytesPerSecond) {
    // Owned by the socket, so a client that goes ends the trickle. The bytes due follow the
    // clock, so a slow rate is kept exactly however the ticks fall.
    auto* ticker = new QTimer(socket);
    auto clock = std::make_shared<QElapsedTimer>();
    auto sent = std::make_shared<qsizetype>(0);
    clock->start();
    // The tick interval is 1000 / rate, clamped to 10–200 ms: 1 byte per second ticks every 200
    // ms, 1000 bytes per second every 10 ms.
    ticker->setInterval(std::clamp(1000 / bytesPerSecond, 10, 200));
    QObject::connect(
        ticker, &QTimer::timeout, socket, [socket, ticker, bytes, bytesPerSecond, clock, sent] {
            // The bytes due follow elapsed time, not the number of ticks: at 50 bytes per second,
            // 300 ms in, 15 bytes are due, whatever was sent before.
            const qsizetype due =
                std::min<qsizetype>(bytes.size(), clock->elapsed() * bytesPerSecond / 1000);
            if (due > *sent) {
                socket->write(bytes.mid(*sent, due - *sent));
                *sent = due;
            }
            // Once everything is sent the timer stops and is deleted later, since this runs inside
            // its own timeout, and the connection is closed.
            if (*sent == bytes.size()) {
                ticker->stop();
                ticker->deleteLater();
                socket->disconnectFromHost();
            }
        });
    ticker->start();
}
