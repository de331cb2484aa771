// Requests to the content server: the address rule, the application header, one fresh client
// per request, redirects followed by hand, no retries, only 200 a success.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace lumi::net {

// The value of the "X-App-Token" header: the 25-character application token (question
// downloads), the 32-character key (attempts, sync, registration), or no header at all.
enum class AppHeader { None, AppToken, Key };

// One query pair of a GET address. The value goes in unchanged unless `encode` is set, in which
// case it is percent-encoded as a URI component first.
struct QueryValue {
    QString key;
    QString value;
    bool encode = false;
};

// base + path + "?" + key=value&... parsed as a URL; parsing percent-encodes (as UTF-8) what a
// query may not hold, such as a space ("%20"), and leaves "&", "=", "+", "/" and "?" alone.
QUrl getAddress(const QString& base, const QString& path, const QList<QueryValue>& query = {});
// The same against the content-server base address of the build settings.
QUrl contentAddress(const QString& path, const QList<QueryValue>& query = {});

// Percent-encoding of a URI component: everything but letters, digits and - _ . ! ~ * ' ( ).
QString encodeUriComponent(const QString& value);

constexpr int kMaxRedirects = 5;
// No request may hang a screen for ever: the connection and every silence on it are bounded.
constexpr std::chrono::seconds kInactivityLimit{30};

// A limit on the whole request, redirects included; its expiry is a failure. None by default.
using TimeLimit = std::optional<std::chrono::milliseconds>;

struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    // The body decoded by its charset; set when the status is 200.
    QString text;

    bool isSuccess() const { return status == 200; }
};

// A request that produced no usable reply.
class RequestError : public std::runtime_error {
  public:
    enum class Kind {
        Address,    // not an http(s) address
        Network,    // no connection, refused, cut, silent too long
        TimeLimit,  // the caller's limit ran out
        TooManyRedirects,
        Decoding,  // the body is not valid in its charset
    };

    RequestError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// GET; throws RequestError. Every HTTP status comes back as a Reply: the caller decides what a
// status other than 200 means.
QCoro::Task<Reply> get(QUrl url, AppHeader header = AppHeader::None, TimeLimit timeLimit = {});

// POST of JSON text as UTF-8 with "application/json; charset=utf-8"; throws RequestError.
QCoro::Task<Reply> postJson(QUrl url, QByteArray jsonText, AppHeader header,
                            TimeLimit timeLimit = {});
QCoro::Task<Reply> postJson(QUrl url, QJsonDocument document, AppHeader header,
                            TimeLimit timeLimit = {});

}  // namespace lumi::net
