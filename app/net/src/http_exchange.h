// One HTTP/1.1 request and its response on a connection of its own. Written by hand rather than
// with QNetworkAccessManager because that one re-sends a request on its own when a connection
// closes before an answer, and a request here is never repeated.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>
#include <utility>

#include "net/response_parser.h"

class QTcpSocket;

namespace lumi::net {

class HttpExchange : public QObject {
    Q_OBJECT

  public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Result {
        bool complete = false;  // a whole response arrived
        QString error;          // why not, otherwise
        bool tooLarge = false;  // the body passed the limit
        HttpResponse response;
    };

    // Fewer bytes than this moved (both ways together) in any window of this length fail the
    // exchange, however often a byte comes.
    struct LowSpeed {
        qint64 bytes = 0;
        int windowMs = 0;
    };

    // `headers` are sent as given, after "host", "user-agent" and "connection"; a body, when
    // there is one, gets its "content-length". A response body over maxBodyBytes fails, and so
    // does every silence longer than inactivityLimitMs.
    HttpExchange(QByteArray method, QUrl url, HeaderList headers, QByteArray body, bool hasBody,
                 int inactivityLimitMs, LowSpeed lowSpeed, qint64 maxBodyBytes);
    ~HttpExchange() override;

    // Streaming: the body of a 2xx answer goes to the sink as it arrives instead of into the
    // result, and any other answer ends with its head. Set before start().
    void streamBody(ResponseParser::BodySink sink);
    // The length the answer announced, -1 when none.
    qint64 declaredLength() const { return parser_.declaredLength(); }

    void start();
    // Ends the exchange at once as a failure with this reason.
    void abort(const QString& reason);

    const Result& result() const { return result_; }

  signals:
    // Emitted once, from the event loop (never from inside a socket signal), so the receiver may
    // delete the exchange.
    void finished();

  private:
    void onReadyRead();
    void onClosed();
    void settle(ResponseParser::State state);
    void finish(bool complete, const QString& error);
    void moved(qint64 bytes) { moved_ += bytes; }
    void checkSpeed();

    QByteArray method_;
    QUrl url_;
    HeaderList headers_;
    QByteArray body_;
    bool hasBody_;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer idle_;

    // The low-speed rule: bytes moved so far, and the count at each check of about the last
    // window (milliseconds since the start, count).
    LowSpeed lowSpeed_;
    QTimer speedCheck_;
    QElapsedTimer since_;
    qint64 moved_ = 0;
    std::deque<std::pair<qint64, qint64>> samples_;

    ResponseParser parser_;
    bool ended_ = false;
    bool streaming_ = false;
    Result result_;
};

}  // namespace lumi::net
