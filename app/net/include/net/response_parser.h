// Reads one HTTP/1.1 response from the bytes of a connection: the head, then a body delimited
// by "Content-Length", by chunks or by the end of the connection. Interim (1xx) answers are
// skipped. Every malformed input, and a body longer than the parser's limit, ends in Failed with a
// reason.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace lumi::net {

struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // first value; name without regard to case
};

class ResponseParser {
  public:
    enum class State { NeedMore, Complete, Failed };

    // The method decides whether a body follows (none after HEAD). A body of more than
    // maxBodyBytes fails, however it is framed; a declared length over it fails at once.
    explicit ResponseParser(QByteArray method, qint64 maxBodyBytes = kDefaultMaxBodyBytes)
        : method_(std::move(method)), maxBodyBytes_(maxBodyBytes) {}

    // Where a streamed body goes, piece by piece; a piece it refuses (false) fails the parse.
    using BodySink = std::function<bool(QByteArrayView piece)>;

    // From now on the body of a 2xx answer goes to the sink as it arrives instead of into the
    // response, under the same limit; any other answer ends with its head, its body unread.
    void streamBody(BodySink sink) { sink_ = std::move(sink); }

    State feed(const QByteArray& bytes);
    // The connection has ended: completes a body that runs to the end, fails anything unfinished.
    State close();

    State state() const { return state_; }
    const HttpResponse& response() const { return response_; }
    const QString& error() const { return error_; }
    // Whether it failed because the body passed the limit.
    bool tooLarge() const { return tooLarge_; }
    // The length the head announced, -1 when the body is framed otherwise.
    qint64 declaredLength() const { return declaredLength_; }

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qint64 kDefaultMaxBodyBytes = 32 * 1024 * 1024;

  private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, Trailers, UntilClose, Done };

    void run();
    bool parseHead();
    void fail(const QString& reason);
    // False (and Failed) when n more body bytes would pass the limit.
    bool bodyFits(qint64 n);
    // Streaming: hands on up to n bytes of the buffer; false (and Failed) when the sink refuses.
    bool deliver(qint64 n);

    QByteArray method_;
    qint64 maxBodyBytes_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    Stage stage_ = Stage::Head;
    qint64 remaining_ = 0;  // of the body or of the current chunk
    State state_ = State::NeedMore;
    HttpResponse response_;
    QString error_;
    bool tooLarge_ = false;
    qint64 declaredLength_ = -1;
    BodySink sink_;
    qint64 streamed_ = 0;  // body bytes handed to the sink
};

}  // namespace lumi::net
