/*
 * Runs one HTTP/1.1 GET over a raw TCP or TLS socket and parses the answer as it streams in.
 * HttpStream writes a single request with "connection: close" and feeds every read into
 * StreamingResponseParser. The parser walks the head, then a fixed length, chunked or
 * read-until-close body, and hands body bytes to its sink; HttpStream's sink forwards only 2xx
 * bodies to onBody. A single-shot silence timer restarts on each read and aborts the exchange when
 * it fires. finish() ends everything exactly once, and ended_ is checked after every emit or sink
 * call, because any handler may end the exchange.
 */
#include "pdfread/http_stream.h"

#include <QMetaObject>
#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslError>
#include <QSslSocket>
#endif

#include "build_settings.h"

namespace lumi {
namespace {

// Buffered ahead of what the body sink has taken; reading stops there until it has.
constexpr qint64 kSocketBuffer = 1 << 20;

QByteArray hostHeader(const QUrl& url) {
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = "[" + host + "]";
    }
    const int port = url.port();
    if (port != -1 && port != (https ? 443 : 80)) {
        host += ":" + QByteArray::number(port);
    }
    return host;
}

}  // namespace

// ---- StreamingResponseParser

QByteArray StreamingResponseParser::header(const QByteArray& name) const {
    // The first header with that name wins, compared without case. An absent header and an empty
    // one both give an empty array.
    for (const auto& [key, value] : headers_) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Once Complete or Failed, later bytes are ignored and the final state is returned again.
StreamingResponseParser::State StreamingResponseParser::feed(const QByteArray& bytes) {
    if (state_ != State::NeedMore) {
        return state_;
    }
    buffer_ += bytes;
    run();
    return state_;
}

// End of input: the bytes left are run once more. A read-until-close body then counts as complete;
// a connection ending in the head or mid-body is a failure.
StreamingResponseParser::State StreamingResponseParser::close() {
    if (state_ != State::NeedMore) {
        return state_;
    }
    run();
    if (state_ != State::NeedMore) {
        return state_;
    }
    if (stage_ == Stage::UntilClose) {
        stage_ = Stage::Done;
        state_ = State::Complete;
    } else if (stage_ == Stage::Head) {
        fail(QStringLiteral("the connection ended before an answer"));
    } else {
        fail(QStringLiteral("the connection ended before the end of the body"));
    }
    return state_;
}

void StreamingResponseParser::fail(const QString& reason) {
    state_ = State::Failed;
    error_ = reason;
}

// Advances past the CRLF. Without one, more than kMaxHeadBytes of unread data fails, which bounds
// chunk-size and trailer lines.
bool StreamingResponseParser::takeLine(QByteArray* line) {
    const qsizetype end = buffer_.indexOf("\r\n", position_);
    if (end < 0) {
        if (buffer_.size() - position_ > kMaxHeadBytes) {
            fail(QStringLiteral("a line of the answer is too long"));
        }
        return false;
    }
    *line = buffer_.mid(position_, end - position_);
    position_ = end + 2;
    return true;
}

// The sink sees a pointer into buffer_ that is valid only during the call, since run() removes
// consumed bytes right after. Without a sink, the bytes are skipped.
void StreamingResponseParser::deliver(qsizetype count) {
    if (count > 0 && sink_) {
        sink_(buffer_.constData() + position_, count);
    }
    position_ += count;
}

// end is the index of the blank line. Splitting on '\n' and trimming also drops each CR. From
// "HTTP/1.1 200 OK", parts[1] gives 200.
bool StreamingResponseParser::parseHead(qsizetype end) {
    const QList<QByteArray> lines = buffer_.mid(position_, end - position_).split('\n');
    position_ = end + 4;
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(QStringLiteral("not an HTTP answer"));
        return false;
    }
    headers_.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A 1xx head leaves the stage at Head, so runStages loops and parses the next head from the
    // same buffer.
    if (status < 200) {
        return true;  // an interim answer; the real one follows
    }
    status_ = status;
    headDone_ = true;
    const QByteArray encoding = header("Transfer-Encoding").toLower();
    const QByteArray length = header("Content-Length");
    // Framing is chosen in this order: 204 and 304 have no body, then chunked wins over
    // Content-Length, then the length, and with neither the body runs until close.
    // "Content-Length: 0" goes straight to Done.
    if (status == 204 || status == 304) {
        stage_ = Stage::Done;
    } else if (encoding.contains("chunked")) {
        stage_ = Stage::ChunkSize;
    } else if (!length.isEmpty()) {
        length_ = length.toLongLong(&ok);
        if (!ok || length_ < 0) {
            fail(QStringLiteral("a malformed length"));
            return false;
        }
        remaining_ = length_;
        stage_ = length_ == 0 ? Stage::Done : Stage::Length;
    } else {
        stage_ = Stage::UntilClose;
    }
    return true;
}

// Consumed bytes are dropped after every pass, so position_ is always zero between calls.
void StreamingResponseParser::run() {
    runStages();
    // What was read goes at once; the buffer holds at most one socket read and a partial line.
    buffer_.remove(0, position_);
    position_ = 0;
}

// Each stage either returns to wait for more bytes or sets the next stage and breaks. The check
// after the switch stops the loop once a stage has failed.
void StreamingResponseParser::runStages() {
    for (;;) {
        switch (stage_) {
            case Stage::Head: {
                const qsizetype end = buffer_.indexOf("\r\n\r\n", position_);
                if (end < 0) {
                    if (buffer_.size() - position_ > kMaxHeadBytes) {
                        fail(QStringLiteral("the head of the answer is too large"));
                    }
                    return;
                }
                // A head that is complete but longer than the limit is refused as well, since one
                // read can bring a whole oversized head at once.
                if (end - position_ > kMaxHeadBytes) {
                    fail(QStringLiteral("the head of the answer is too large"));
                    return;
                }
                if (!parseHead(end)) {
                    return;
                }
                break;
            }
            case Stage::Length: {
                // The body is delivered as far as it has arrived: with 1000 bytes remaining and
                // 300 buffered, 300 go out, 700 remain, and the stage waits.
                const qsizetype take =
                    qsizetype(std::min<qint64>(remaining_, buffer_.size() - position_));
                deliver(take);
                remaining_ -= take;
                if (remaining_ > 0) {
                    return;
                }
                stage_ = Stage::Done;
                break;
            }
            case Stage::ChunkSize: {
                QByteArray line;
                if (!takeLine(&line)) {
                    return;
                }
                // The size is hex, with any extension after ';' dropped: "1a;x=y" gives 26. A size
                // of 0 starts the trailers.
                const QByteArray size = line.split(';').value(0).trimmed();
                bool ok = false;
                remaining_ = size.toLongLong(&ok, 16);
                if (!ok || remaining_ < 0) {
                    fail(QStringLiteral("a malformed chunk size"));
                    return;
                }
                stage_ = remaining_ == 0 ? Stage::Trailers : Stage::ChunkData;
                break;
            }
            case Stage::ChunkData: {
                const qsizetype take =
                    qsizetype(std::min<qint64>(remaining_, buffer_.size() - position_));
                deliver(take);
                remaining_ -= take;
                if (remaining_ > 0) {
                    return;
                }
                stage_ = Stage::ChunkEnd;
                break;
            }
            case Stage::ChunkEnd: {
                QByteArray line;
                if (!takeLine(&line)) {
                    return;
                }
                // The CRLF right after the chunk's data gives an empty line; anything else means
                // the framing is wrong.
                if (!line.isEmpty()) {
                    fail(QStringLiteral("a chunk without its end"));
                    return;
                }
                stage_ = Stage::ChunkSize;
                break;
            }
            case Stage::Trailers: {
                QByteArray line;
                if (!takeLine(&line)) {
                    return;
                }
                // Trailer lines are skipped until the empty line that ends the message.
                if (line.isEmpty()) {
                    stage_ = Stage::Done;
                }
                break;
            }
            // Everything buffered goes to the sink; only close() can end this stage.
            case Stage::UntilClose:
                deliver(buffer_.size() - position_);
                return;
            case Stage::Done:
                state_ = State::Complete;
                return;
        }
        if (state_ != State::NeedMore) {
            return;
        }
    }
}

// ---- HttpStream

HttpStream::HttpStream(QUrl url, int silenceLimitMs,
                       std::function<bool(const char*, qsizetype)> onBody)
    : url_(std::move(url)),
      onBody_(std::move(onBody)),
      parser_([this](const char* data, qsizetype size) {
          // A non-2xx body, such as a redirect's or an error page's, is dropped, and so is
          // anything after the end. bodyBytes_ counts only the bytes that were passed on.
          if (ended_ || parser_.status() < 200 || parser_.status() > 299) {
              return;  // an error's or a redirect's own body is not kept
          }
          bodyBytes_ += size;
          if (onBody_ && !onBody_(data, size)) {
              return;  // the sink aborted the exchange
          }
      }) {
    // The timer is single-shot and restarted after the request is written, on connect and on each
    // read. It fires after silenceLimitMs with no data; 30000 ms is reported as "30 s".
    silence_.setSingleShot(true);
    silence_.setInterval(silenceLimitMs);
    connect(&silence_, &QTimer::timeout, this, [this] {
        abort(QStringLiteral("no data from %1 for %2 s")
                  .arg(url_.host())
                  .arg(silence_.interval() / 1000.0));
    });
}

// Disconnecting first keeps the signals raised by abort() from reaching this object while it is
// being destroyed.
HttpStream::~HttpStream() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void HttpStream::start() {
    const bool https = url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
#if QT_CONFIG(ssl)
    // For https, any TLS error ends the exchange with its first message; the default port is 443.
    if (https) {
        auto* ssl = new QSslSocket;
        socket_.reset(ssl);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            abort(errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
        });
        ssl->connectToHostEncrypted(url_.host(), quint16(url_.port(443)));
    }
#else
    // Without TLS support, https fails at once; finished is still emitted from the event loop.
    if (https) {
        finish(false, QStringLiteral("no TLS support in this build"));
        return;
    }
#endif
    if (!https) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(url_.host(), quint16(url_.port(80)));
    }
    // Limits what the socket buffers ahead of the parser to kSocketBuffer.
    socket_->setReadBufferSize(kSocketBuffer);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &HttpStream::onReadyRead);
    connect(socket_.get(), &QTcpSocket::connected, this, [this] { silence_.start(); });
    connect(socket_.get(), &QTcpSocket::disconnected, this, &HttpStream::onClosed);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // A server closing the connection is the normal end under "connection: close", so
                // it goes through onClosed like a disconnect.
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    onClosed();
                } else {
                    finish(false, socket_->errorString());
                }
            });

    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += "?" + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    const auto& settings = build_settings::current();
    QByteArray request = "GET " + target + " HTTP/1.1\r\n";
    request += "host: " + hostHeader(url_) + "\r\n";
    request += "user-agent: " + QByteArray::fromStdString(settings.productName) + "/" +
               QByteArray::fromStdString(settings.fileVersion) + "\r\n";
    // The bytes as the server keeps them, and one request per connection.
    request += "accept-encoding: identity\r\nconnection: close\r\n\r\n";
    socket_->write(request);
    // Starting the timer here makes a connect that hangs count as silence too.
    silence_.start();
}

void HttpStream::abort(const QString& reason) {
    finish(false, reason);
}

void HttpStream::onReadyRead() {
    if (ended_) {
        return;
    }
    silence_.start();
    const qint64 before = bodyBytes_;
    // Takes everything the socket holds. The sink may call abort() during the feed, hence the
    // check that follows.
    const StreamingResponseParser::State state = parser_.feed(socket_->readAll());
    if (ended_) {
        return;  // the sink refused a piece
    }
    if (parser_.hasHead() && !headAnnounced_) {
        headAnnounced_ = true;
        emit headReceived();
        if (ended_) {
            return;
        }
    }
    if (bodyBytes_ != before) {
        emit bodyProgress();
        if (ended_) {
            return;
        }
    }
    settle(state);
}

void HttpStream::onClosed() {
    if (ended_) {
        return;
    }
    // Can be reached from both disconnected and RemoteHostClosedError; the ended_ guard makes the
    // second call do nothing. parser_.close() never returns NeedMore, so this always finishes.
    const qint64 before = bodyBytes_;
    parser_.feed(socket_->readAll());
    if (ended_) {
        return;
    }
    if (parser_.hasHead() && !headAnnounced_) {
        headAnnounced_ = true;
        emit headReceived();
    }
    if (!ended_ && bodyBytes_ != before) {
        emit bodyProgress();
    }
    if (!ended_) {
        settle(parser_.close());
    }
}

void HttpStream::settle(StreamingResponseParser::State state) {
    // NeedMore does nothing; the exchange waits for more reads.
    if (state == StreamingResponseParser::State::Complete) {
        finish(true, {});
    } else if (state == StreamingResponseParser::State::Failed) {
        finish(false, parser_.error());
    }
}

void HttpStream::finish(bool complete, const QString& error) {
    if (ended_) {
        return;
    }
    // The first call decides the result, and every later call is ignored. finished is queued, so
    // its listeners run only after the current call returns, even when start() fails at once.
    ended_ = true;
    complete_ = complete;
    error_ = error;
    silence_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    QMetaObject::invokeMethod(this, &HttpStream::finished, Qt::QueuedConnection);
}

}  // namespace lumi
