// One HTTP/1.1 GET on a connection of its own whose body is handed on piece by piece as it
// arrives, so a large file never sits in memory. Nothing is ever sent twice: a connection that
// ends early is a failure of the exchange. Bounded by a silence limit and a head of at most
// 64 KiB.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace lumi {

// Reads a response: the head, then a body framed by its length, in chunks, or by the end of
// the connection. Interim (1xx) answers are skipped.
class StreamingResponseParser {
  public:
    enum class State { NeedMore, Complete, Failed };
    using BodySink = std::function<void(const char* data, qsizetype size)>;

    explicit StreamingResponseParser(BodySink sink) : sink_(std::move(sink)) {}

    State feed(const QByteArray& bytes);
    // The connection has ended.
    State close();

    bool hasHead() const { return headDone_; }
    int status() const { return status_; }
    QByteArray header(const QByteArray& name) const;
    qint64 contentLength() const { return length_; }  // -1 when none was given
    const QString& error() const { return error_; }
    State state() const { return state_; }

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

  private:
    enum class Stage { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, Done };

    void run();
    void runStages();
    bool parseHead(qsizetype end);
    bool takeLine(QByteArray* line);
    void deliver(qsizetype count);
    void fail(const QString& reason);

    BodySink sink_;
    QByteArray buffer_;
    qsizetype position_ = 0;  // what of buffer_ has been read
    Stage stage_ = Stage::Head;
    State state_ = State::NeedMore;
    bool headDone_ = false;
    int status_ = 0;
    QList<QPair<QByteArray, QByteArray>> headers_;
    qint64 length_ = -1;
    qint64 remaining_ = 0;
    QString error_;
};

class HttpStream : public QObject {
    Q_OBJECT
  public:
    // Body pieces of a 2xx answer go to onBody; a piece it refuses (returns false) ends the
    // exchange as a failure with its reason in abort().
    HttpStream(QUrl url, int silenceLimitMs, std::function<bool(const char*, qsizetype)> onBody);
    ~HttpStream() override;

    void start();
    void abort(const QString& reason);

    bool complete() const { return complete_; }
    const QString& error() const { return error_; }
    int status() const { return parser_.status(); }
    QByteArray location() const { return parser_.header("Location"); }
    qint64 contentLength() const { return parser_.contentLength(); }
    qint64 bodyBytes() const { return bodyBytes_; }

  signals:
    // The status and headers are in.
    void headReceived();
    // Body bytes were handed on.
    void bodyProgress();
    // Emitted once, from the event loop.
    void finished();

  private:
    void onReadyRead();
    void onClosed();
    void settle(StreamingResponseParser::State state);
    void finish(bool complete, const QString& error);

    QUrl url_;
    std::function<bool(const char*, qsizetype)> onBody_;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer silence_;
    StreamingResponseParser parser_;
    qint64 bodyBytes_ = 0;
    bool headAnnounced_ = false;
    bool ended_ = false;
    bool complete_ = false;
    QString error_;
};

}  // namespace lumi
