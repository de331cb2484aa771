#include "http_exchange.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <limits>
#if QT_CONFIG(ssl)
#include <QSslError>
#include <QSslSocket>
#endif

#include "build_settings.h"

namespace lumi::net {
namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

bool hasNoBody(const QByteArray& method, int status) {
    return method == "HEAD" || (status >= 100 && status < 200) || status == 204 || status == 304;
}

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

QByteArray HttpExchange::Result::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpExchange::HttpExchange(QByteArray method, QUrl url, HeaderList headers, QByteArray body,
                           bool hasBody, int inactivityLimitMs)
    : method_(std::move(method)),
      url_(std::move(url)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      hasBody_(hasBody) {
    idle_.setSingleShot(true);
    idle_.setInterval(inactivityLimitMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        abort(QStringLiteral("no answer from %1 for %2 s")
                  .arg(url_.host())
                  .arg(idle_.interval() / 1000));
    });
}

HttpExchange::~HttpExchange() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void HttpExchange::start() {
    const bool https = url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
#if QT_CONFIG(ssl)
    if (https) {
        auto* ssl = new QSslSocket;
        socket_.reset(ssl);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            abort(errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
        });
        ssl->connectToHostEncrypted(url_.host(), quint16(url_.port(443)));
    }
#else
    if (https) {
        fail(QStringLiteral("no TLS support in this build"));
        return;
    }
#endif
    if (!https) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(url_.host(), quint16(url_.port(80)));
    }
    connect(socket_.get(), &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket_.get(), &QTcpSocket::bytesWritten, this, [this] { idle_.start(); });
    connect(socket_.get(), &QTcpSocket::connected, this, [this] { idle_.start(); });
    connect(socket_.get(), &QTcpSocket::disconnected, this, &HttpExchange::onClosed);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    onClosed();
                } else {
                    fail(socket_->errorString());
                }
            });

    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url_.hasQuery()) {
        target += "?" + url_.query(QUrl::FullyEncoded).toLatin1();
    }
    // Header names in lower case, one request per connection.
    QByteArray request = method_ + " " + target + " HTTP/1.1\r\n";
    request += "host: " + hostHeader(url_) + "\r\n";
    request += "user-agent: " + QByteArray::fromStdString(build_settings::current().productName) +
               "/" + QByteArray::fromStdString(build_settings::current().fileVersion) + "\r\n";
    request += "connection: close\r\n";
    for (const auto& [name, value] : headers_) {
        request += name + ": " + value + "\r\n";
    }
    if (hasBody_) {
        request += "content-length: " + QByteArray::number(body_.size()) + "\r\n";
    }
    request += "\r\n";
    if (hasBody_) {
        request += body_;
    }
    // Sockets keep what is written before the connection (and TLS) is up.
    socket_->write(request);
    idle_.start();
}

void HttpExchange::abort(const QString& reason) {
    if (socket_ && !ended_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    fail(reason);
}

void HttpExchange::onReadyRead() {
    if (ended_) {
        return;
    }
    idle_.start();
    buffer_ += socket_->readAll();
    parse();
}

void HttpExchange::onClosed() {
    if (ended_) {
        return;
    }
    buffer_ += socket_->readAll();
    parse();
    if (ended_) {
        return;
    }
    if (stage_ == Stage::UntilClose) {
        result_.body += buffer_.mid(position_);
        succeed();
    } else {
        fail(stage_ == Stage::Head ? QStringLiteral("connection closed without an answer")
                                   : QStringLiteral("connection closed before the whole body"));
    }
}

bool HttpExchange::parseHead() {
    const qsizetype end = buffer_.indexOf("\r\n\r\n", position_);
    if (end < 0) {
        if (buffer_.size() - position_ > kMaxHeadBytes) {
            fail(QStringLiteral("response head too long"));
        }
        return false;
    }
    const QList<QByteArray> lines = buffer_.mid(position_, end - position_).split('\n');
    position_ = end + 4;

    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(QStringLiteral("not an HTTP response"));
        return false;
    }
    HeaderList headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
    }
    if (status >= 100 && status < 200) {
        return true;  // an interim answer; the real one follows
    }
    result_.status = status;
    result_.headers = headers;

    if (hasNoBody(method_, status)) {
        stage_ = Stage::Done;
        return true;
    }
    if (result_.header("Transfer-Encoding").toLower().contains("chunked")) {
        stage_ = Stage::ChunkSize;
        return true;
    }
    const QByteArray length = result_.header("Content-Length");
    if (!length.isEmpty()) {
        remaining_ = length.toLongLong(&ok);
        if (!ok || remaining_ < 0) {
            fail(QStringLiteral("bad content length"));
            return false;
        }
        stage_ = Stage::Body;
        return true;
    }
    stage_ = Stage::UntilClose;
    return true;
}

void HttpExchange::parse() {
    while (!ended_) {
        const qsizetype available = buffer_.size() - position_;
        if (stage_ == Stage::Head) {
            if (!parseHead()) {
                break;
            }
        } else if (stage_ == Stage::Body) {
            if (available < remaining_) {
                break;
            }
            result_.body = buffer_.mid(position_, remaining_);
            position_ += remaining_;
            stage_ = Stage::Done;
        } else if (stage_ == Stage::ChunkSize) {
            const qsizetype end = buffer_.indexOf("\r\n", position_);
            if (end < 0) {
                break;
            }
            QByteArray size = buffer_.mid(position_, end - position_);
            size = size.left(size.indexOf(';') < 0 ? size.size() : size.indexOf(';')).trimmed();
            bool ok = false;
            remaining_ = size.toLongLong(&ok, 16);
            if (!ok || remaining_ < 0) {
                fail(QStringLiteral("bad chunk size"));
                break;
            }
            position_ = end + 2;
            stage_ = remaining_ == 0 ? Stage::Trailers : Stage::ChunkData;
        } else if (stage_ == Stage::ChunkData) {
            if (available < remaining_ + 2) {
                break;
            }
            if (buffer_.mid(position_ + remaining_, 2) != "\r\n") {
                fail(QStringLiteral("bad chunk"));
                break;
            }
            result_.body += buffer_.mid(position_, remaining_);
            position_ += remaining_ + 2;
            stage_ = Stage::ChunkSize;
        } else if (stage_ == Stage::Trailers) {
            const qsizetype end = buffer_.indexOf("\r\n", position_);
            if (end < 0) {
                break;
            }
            const bool last = end == position_;
            position_ = end + 2;
            if (last) {
                stage_ = Stage::Done;
            }
        } else if (stage_ == Stage::UntilClose) {
            break;
        } else if (stage_ == Stage::Done) {
            succeed();
        }
    }
    // Drop what has been read, so a long body is not scanned again and again.
    if (position_ > 0 && !ended_) {
        if (stage_ == Stage::UntilClose) {
            result_.body += buffer_.mid(position_);
            buffer_.clear();
        } else {
            buffer_.remove(0, position_);
        }
        position_ = 0;
    }
}

void HttpExchange::succeed() {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_.complete = true;
    idle_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    QMetaObject::invokeMethod(this, &HttpExchange::finished, Qt::QueuedConnection);
}

void HttpExchange::fail(const QString& reason) {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_.complete = false;
    result_.error = reason;
    idle_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    QMetaObject::invokeMethod(this, &HttpExchange::finished, Qt::QueuedConnection);
}

}  // namespace lumi::net
