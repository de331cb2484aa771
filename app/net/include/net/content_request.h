// Requests to the content server: the address rule, the application header, one fresh client
// per request, redirects followed by hand, no retries, only 200 a success. Every request of the
// program goes through here: https, plain http only to the loopback, each bounded in time and
// in size.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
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
// And so is a trickle, which restarts the silence limit with every byte: a connection that moves
// (both ways together) fewer than kLowSpeedBytes in any kLowSpeedWindow fails as a network error,
// whatever the caller's limits.
constexpr qint64 kLowSpeedBytes = 1024;
constexpr std::chrono::seconds kLowSpeedWindow{30};
// The largest answer the content server gives is one subject's questions, a few megabytes.
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

// A limit on the whole request, redirects included; its expiry is a failure. None by default.
using TimeLimit = std::optional<std::chrono::milliseconds>;

struct RequestLimits {
    TimeLimit total;
    std::chrono::milliseconds inactivity = kInactivityLimit;
    qint64 maxBodyBytes = kMaxBodyBytes;
    // When false, a redirect is the answer itself.
    bool followRedirects = true;
};

// A request outside the content-server conventions (the sign-in's token exchange, the profile
// photo). Headers are sent as given; "authorization" and "x-app-token" never cross to another
// origin on a redirect.
struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
};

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
        Address,    // not https, or plain http to another machine
        Network,    // no connection, refused, cut, silent too long
        TimeLimit,  // the caller's limit ran out
        TooManyRedirects,
        Decoding,  // the body is not valid in its charset
        TooLarge,  // the body is larger than the request allows
    };

    RequestError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Ends requests from outside: cancel() ends at once every request it was given that is still
// running, and every later one before it starts; each fails as a network error.
class Cancellation : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    void cancel() {
        cancelled_ = true;
        emit cancelRequested();
    }
    bool isCancelled() const { return cancelled_; }

  signals:
    void cancelRequested();

  private:
    bool cancelled_ = false;
};

// Where a streamed body goes: each piece of a 2xx body as it arrives, with the bytes so far (the
// piece included) and the announced length, -1 when none. A piece it refuses (false) ends the
// request as a network error.
using BodySink = std::function<bool(QByteArrayView piece, qint64 received, qint64 total)>;

// GET; throws RequestError. Every HTTP status comes back as a Reply: the caller decides what a
// status other than 200 means.
QCoro::Task<Reply> get(QUrl url, AppHeader header = AppHeader::None, TimeLimit timeLimit = {});

// POST of JSON text as UTF-8 with "application/json; charset=utf-8"; throws RequestError.
QCoro::Task<Reply> postJson(QUrl url, QByteArray jsonText, AppHeader header,
                            TimeLimit timeLimit = {});
QCoro::Task<Reply> postJson(QUrl url, QJsonDocument document, AppHeader header,
                            TimeLimit timeLimit = {});

// Any request under the same rules; throws RequestError.
QCoro::Task<Reply> send(Request request, RequestLimits limits = {});

// `send` for a body too large to hold: a 2xx body goes to the sink instead of into the reply
// (whose body and text stay empty), the limit on the body counting what was streamed. The body
// of any other answer is not read.
QCoro::Task<Reply> stream(Request request, BodySink sink, RequestLimits limits = {},
                          Cancellation* cancellation = nullptr);

}  // namespace lumi::net
