// Control endpoints a test uses to steer the server (loopback only, like everything here):
//   POST /__control/fault     {"path": "/Test.php", <fault>} switches a fault on for one path;
//        <fault> keys: "status" (answer this status), "delayMs" (answer late), "cut" (close the
//        connection without a reply), "badJson" (a body that is not JSON), "noCharset" (drop the
//        charset parameter), "contentType" (send this content type; "" sends none),
//        "bodyBase64" (send these bytes), "redirects" (N redirects before the answer),
//        "redirectTo" (loopback origin the last redirect points at), "framing" ("length",
//        "chunked" or "close": how the end of the body is marked), "trickleBytesPerSecond"
//        (1 to 1048576: the whole answer, head included, goes out no faster than this).
//        A fault that makes the answer by itself ("status", "cut", "badJson", "bodyBase64")
//        never runs the path's route, so nothing the route would store is stored. The others
//        reshape the route's own answer. A "delayMs" holds the request back: the route runs
//        (or the faulted answer is made) when the delay ends, and not at all when the client
//        has gone by then. A trickled answer's route has run before its first byte.
//   POST /__control/reset     clears faults, records and switched values.
//   /__control/hop?left=N&path=..&query=..  the inner hops of a redirect chain (made by the
//        server itself; at N = 0 the original path answers).
//   GET  /__control/received?path=/add_user.php
//        what arrived at a path: [{"method","path","query","headers":[[name,value]],
//        "body" (text, or null when not UTF-8), "bodyBase64"}], oldest first.
#include "control_routes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

QJsonObject describe(const ServerContext::Request& request) {
    QJsonArray headers;
    for (const auto& [name, value] : request.headers) {
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(request.body);
    return QJsonObject{
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), request.path},
        {QStringLiteral("query"), QString::fromLatin1(request.rawQuery)},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), utf8.hasError() ? QJsonValue() : QJsonValue(text)},
        {QStringLiteral("bodyBase64"), QString::fromLatin1(request.body.toBase64())},
    };
}

}  // namespace

void registerControlRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    const auto ok = [] { return Reply::json(QJsonDocument(QJsonObject{{"ok", true}})); };

    context.addRoute(QStringLiteral("/__control/fault"), "POST", ServerContext::Credential::None,
                     [&context, ok](const ServerContext::Request& request) {
                         QJsonParseError parseError;
                         const auto document = QJsonDocument::fromJson(request.body, &parseError);
                         const QString path =
                             document.object().value(QStringLiteral("path")).toString();
                         if (!document.isObject() || !path.startsWith(QLatin1Char('/'))) {
                             return Reply::error(400, QStringLiteral("need {\"path\": \"/...\"}"));
                         }
                         QString error;
                         const auto fault = Fault::fromJson(document.object(), &error);
                         if (!fault) {
                             return Reply::error(400, error);
                         }
                         context.faults().set(path, *fault);
                         return ok();
                     });

    context.addRoute(QStringLiteral("/__control/reset"), "POST", ServerContext::Credential::None,
                     [&context, ok](const ServerContext::Request&) {
                         context.reset();
                         return ok();
                     });

    context.addRoute(QStringLiteral("/__control/received"), "GET", ServerContext::Credential::None,
                     [&context](const ServerContext::Request& request) {
                         const QString path = request.query.queryItemValue(QStringLiteral("path"),
                                                                           QUrl::FullyDecoded);
                         QJsonArray list;
                         for (const auto& received : context.received(path)) {
                             list.append(describe(received));
                         }
                         return Reply::json(QJsonDocument(list));
                     });
}
