/*
 * Reads one HTTP/1.1 response incrementally. feed() appends bytes and run() advances a stage
 * machine: the head first (skipping 1xx heads), then a body that is counted by Content-Length,
 * chunked, or read until close(), then Done. After Done the state becomes Complete. When a sink is
 * set, body bytes go to it as they arrive instead of into response_.body, and a non-2xx answer
 * ends after its head. Every body path passes through bodyFits against maxBodyBytes_. Once
 * Complete or Failed, further input is ignored.
 */
#include "net/response_parser.h"

#include <algorithm>

namespace lumi::net {
namespace {

bool hasNoBody(const QByteArray& method, int status) {
    // These answers never carry a body, whatever their headers say.
    return method == "HEAD" || status == 204 || status == 304;
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    // The first match wins, without regard to case. An absent header and an empty one both return
    // empty.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

ResponseParser::State ResponseParser::feed(const QByteArray& bytes) {
    // Bytes fed after completion or failure are discarded.
    if (state_ == State::NeedMore) {
        buffer_ += bytes;
        run();
    }
    return state_;
}

ResponseParser::State ResponseParser::close() {
    if (state_ != State::NeedMore) {
        return state_;
    }
    // Only a body without length or chunking ends normally at close. In any other stage, a close
    // means the response was cut short.
    if (stage_ == Stage::UntilClose) {
        if (!bodyFits(buffer_.size() - position_)) {
            return state_;
        }
        if (sink_) {
            if (!deliver(buffer_.size() - position_)) {
                return state_;
            }
        } else {
            response_.body += buffer_.mid(position_);
        }
        state_ = State::Complete;
    } else {
        fail(stage_ == Stage::Head ? QStringLiteral("connection closed without an answer")
                                   : QStringLiteral("connection closed before the whole body"));
    }
    return state_;
}

bool ResponseParser::bodyFits(qint64 n) {
    // When streaming, the body is not kept, so streamed_ counts what has been handed on. Writing
    // the check as a subtraction keeps it from overflowing: with max 1000, held 900 and n 200, 200
    // > 100 fails.
    const qint64 held = sink_ ? streamed_ : response_.body.size();
    if (n > maxBodyBytes_ - held) {
        fail(QStringLiteral("response body larger than %1 bytes").arg(maxBodyBytes_));
        tooLarge_ = true;
        return false;
    }
    return true;
}

bool ResponseParser::deliver(qint64 n) {
    const QByteArrayView piece(buffer_.constData() + position_, n);
    // The position moves even when the sink refuses; the parser is failed then anyway.
    position_ += n;
    streamed_ += n;
    // An empty piece is never handed to the sink.
    if (n > 0 && !sink_(piece)) {
        fail(QStringLiteral("the body was refused"));
        return false;
    }
    return true;
}

void ResponseParser::fail(const QString& reason) {
    state_ = State::Failed;
    error_ = reason;
}

bool ResponseParser::parseHead() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n", position_);
    // Only CRLF CRLF ends a head. A head over kMaxHeadBytes fails only once that much is buffered;
    // until then the parser waits.
    if (end < 0 || end - position_ > kMaxHeadBytes) {
        if (buffer_.size() - position_ > kMaxHeadBytes) {
            fail(QStringLiteral("response head too long"));
        }
        return false;
    }
    // Lines are split on line feeds and trimmed, which removes the carriage returns.
    const QList<QByteArray> lines = buffer_.mid(position_, end - position_).split('\n');
    position_ = end + 4;

    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    // "HTTP/1.1 200 OK" gives parts[1] = "200". A code that is not exactly three digits, such as
    // "2000", is rejected.
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999 ||
        parts.value(1).size() != 3) {
        fail(QStringLiteral("not an HTTP response"));
        return false;
    }
    if (status < 200) {
        // The stage stays Head, so the loop goes on to parse the next head. response_ keeps
        // nothing of the interim answer.
        return true;  // an interim answer; the real one follows
    }
    response_.status = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            response_.headers.append(
                qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
    }

    if (hasNoBody(method_, status) || (sink_ && (status < 200 || status > 299))) {
        stage_ = Stage::Done;
    } else if (response_.header("Transfer-Encoding").toLower().contains("chunked")) {
        stage_ = Stage::ChunkSize;
    } else if (const QByteArray length = response_.header("Content-Length"); !length.isEmpty()) {
        // A trailing non-digit, as in "12abc", makes toLongLong fail.
        remaining_ = length.toLongLong(&ok);
        if (!ok || remaining_ < 0) {
            fail(QStringLiteral("bad content length"));
            return false;
        }
        if (!bodyFits(remaining_)) {
            return false;
        }
        declaredLength_ = remaining_;
        // Room for the whole body at once: growing step by step would copy it again and again.
        if (!sink_) {
            buffer_.reserve(position_ + remaining_);
        }
        stage_ = Stage::Body;
    } else {
        stage_ = Stage::UntilClose;
    }
    return true;
}

void ResponseParser::run() {
    while (state_ == State::NeedMore) {
        const qsizetype available = buffer_.size() - position_;
        if (stage_ == Stage::Head) {
            if (!parseHead()) {
                break;
            }
        } else if (stage_ == Stage::Body && sink_) {
            // Streaming hands on whatever has arrived, up to what the length still allows.
            const qint64 take = std::min<qint64>(available, remaining_);
            if (!deliver(take)) {
                break;
            }
            remaining_ -= take;
            if (remaining_ > 0) {
                break;
            }
            stage_ = Stage::Done;
        } else if (stage_ == Stage::Body) {
            // Without a sink, the body is copied out only once all of it is buffered.
            if (available < remaining_) {
                break;
            }
            response_.body = buffer_.mid(position_, remaining_);
            position_ += remaining_;
            stage_ = Stage::Done;
        } else if (stage_ == Stage::ChunkSize) {
            const qsizetype end = buffer_.indexOf("\r\n", position_);
            if (end < 0) {
                if (available > kMaxHeadBytes) {
                    fail(QStringLiteral("bad chunk size"));
                }
                break;
            }
            QByteArray size = buffer_.mid(position_, end - position_);
            const qsizetype extension = size.indexOf(';');
            size = (extension < 0 ? size : size.left(extension)).trimmed();
            // At most 15 hex digits, leading zeros included, so the value fits in qint64.
            // "1a;name=x" gives 26 after the extension is cut off.
            bool ok = size.size() <= 15;  // fits in 60 bits
            remaining_ = ok ? size.toLongLong(&ok, 16) : 0;
            if (!ok || remaining_ < 0) {
                fail(QStringLiteral("bad chunk size"));
                break;
            }
            if (!bodyFits(remaining_)) {
                break;
            }
            position_ = end + 2;
            // A size of 0 marks the last chunk, which is followed by trailers.
            stage_ = remaining_ == 0 ? Stage::Trailers : Stage::ChunkData;
        } else if (stage_ == Stage::ChunkData && sink_ && remaining_ > 0) {
            // The chunk's data as it comes; its closing line is read below once it is all in.
            const qint64 take = std::min<qint64>(available, remaining_);
            // take is 0 when no new bytes are here; the loop waits for more. When remaining_
            // reaches 0, the next branch checks the chunk's closing CRLF with nothing left to
            // copy.
            if (take == 0 || !deliver(take)) {
                break;
            }
            remaining_ -= take;
        } else if (stage_ == Stage::ChunkData) {
            // Waits for the whole chunk and its trailing CRLF.
            if (available < remaining_ + 2) {
                break;
            }
            if (buffer_.mid(position_ + remaining_, 2) != "\r\n") {
                fail(QStringLiteral("bad chunk"));
                break;
            }
            response_.body += buffer_.mid(position_, remaining_);
            position_ += remaining_ + 2;
            stage_ = Stage::ChunkSize;
        } else if (stage_ == Stage::Trailers) {
            const qsizetype end = buffer_.indexOf("\r\n", position_);
            if (end < 0) {
                if (available > kMaxHeadBytes) {
                    fail(QStringLiteral("trailer too long"));
                }
                break;
            }
            // Trailer lines are skipped without being stored, and an empty line ends them.
            const bool last = end == position_;
            position_ = end + 2;
            if (last) {
                stage_ = Stage::Done;
            }
        } else if (stage_ == Stage::UntilClose) {
            // Takes what has arrived and waits. The state stays NeedMore until close().
            if (!bodyFits(available)) {
                break;
            }
            if (sink_) {
                // If the sink refuses, deliver has already failed the parser, and the loop ends on
                // its state.
                deliver(available);
                break;
            }
            response_.body += buffer_.mid(position_);
            position_ = buffer_.size();
            break;
        } else {
            state_ = State::Complete;
        }
    }
    // Drop what has been read, so a long body is not scanned again and again.
    if (position_ > 0) {
        // Offsets are kept relative to the start of buffer_, so position_ goes back to 0 with the
        // removal.
        buffer_.remove(0, position_);
        position_ = 0;
    }
}

}  // namespace lumi::net
