#include "http_exchange.h"

#include <QMetaObject>
#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslError>
#include <QSslSocket>
#endif

#include "build_settings.h"

namespace lumi::net {
namespace {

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

// How often the low-speed rule looks at the count. A check that comes late (a busy event loop)
// judges a somewhat longer window, never a shorter one.
constexpr int kSpeedCheckMs = 1000;

}  // namespace

HttpExchange::HttpExchange(QByteArray method, QUrl url, HeaderList headers, QByteArray body,
                           bool hasBody, int inactivityLimitMs, LowSpeed lowSpeed,
                           qint64 maxBodyBytes)
    : method_(std::move(method)),
      url_(std::move(url)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      hasBody_(hasBody),
      lowSpeed_(lowSpeed),
      parser_(method_, maxBodyBytes) {
    idle_.setSingleShot(true);
    idle_.setInterval(inactivityLimitMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        abort(QStringLiteral("no answer from %1 for %2 s")
                  .arg(url_.host())
                  .arg(idle_.interval() / 1000));
    });
    speedCheck_.setInterval(kSpeedCheckMs);
    connect(&speedCheck_, &QTimer::timeout, this, &HttpExchange::checkSpeed);
}

HttpExchange::~HttpExchange() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void HttpExchange::streamBody(ResponseParser::BodySink sink) {
    streaming_ = true;
    // Nothing more is handed on once the exchange has ended, even from the read under way.
    parser_.streamBody(
        [this, sink = std::move(sink)](QByteArrayView piece) { return !ended_ && sink(piece); });
}

namespace {
// Bytes taken from the connection per event: a body of megabytes then arrives in many short
// steps instead of a few long ones that keep the event loop from everything else.
constexpr qint64 kReadStepBytes = 256 * 1024;
}  // namespace

void HttpExchange::start() {
    const bool https = url_.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
#if QT_CONFIG(ssl)
    if (https) {
        auto* ssl = new QSslSocket;
        socket_.reset(ssl);
        ssl->setReadBufferSize(kReadStepBytes);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            abort(errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
        });
        ssl->connectToHostEncrypted(url_.host(), quint16(url_.port(443)));
    }
#else
    if (https) {
        finish(false, QStringLiteral("no TLS support in this build"));
        return;
    }
#endif
    if (!https) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->setReadBufferSize(kReadStepBytes);
        socket_->connectToHost(url_.host(), quint16(url_.port(80)));
    }
    if (streaming_) {
        // The socket reads ahead at most this far of what has been handed on.
        socket_->setReadBufferSize(1 << 20);
    }
    connect(socket_.get(), &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket_.get(), &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
        moved(bytes);
        idle_.start();
    });
    connect(socket_.get(), &QTcpSocket::connected, this, [this] { idle_.start(); });
    connect(socket_.get(), &QTcpSocket::disconnected, this, &HttpExchange::onClosed);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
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
    since_.start();
    samples_.assign(1, {0, 0});
    if (lowSpeed_.bytes > 0) {
        speedCheck_.start();
    }
}

void HttpExchange::checkSpeed() {
    if (ended_) {
        return;
    }
    const qint64 now = since_.elapsed();
    samples_.emplace_back(now, moved_);
    if (now < lowSpeed_.windowMs) {
        return;
    }
    // The count at the latest check that is a whole window old: what moved since then moved
    // within the window.
    while (samples_.size() > 1 && samples_[1].first <= now - lowSpeed_.windowMs) {
        samples_.pop_front();
    }
    if (moved_ - samples_.front().second < lowSpeed_.bytes) {
        abort(QStringLiteral("fewer than %1 bytes to or from %2 in %3 s")
                  .arg(lowSpeed_.bytes)
                  .arg(url_.host())
                  .arg(lowSpeed_.windowMs / 1000));
    }
}

void HttpExchange::abort(const QString& reason) {
    finish(false, reason);
}

void HttpExchange::onReadyRead() {
    if (ended_) {
        return;
    }
    idle_.start();
    const QByteArray bytes = socket_->readAll();
    moved(bytes.size());
    settle(parser_.feed(bytes));
}

void HttpExchange::onClosed() {
    if (ended_) {
        return;
    }
    parser_.feed(socket_->readAll());
    settle(parser_.close());
}

void HttpExchange::settle(ResponseParser::State state) {
    if (state == ResponseParser::State::Complete) {
        result_.response = parser_.response();
        finish(true, {});
    } else if (state == ResponseParser::State::Failed) {
        result_.tooLarge = parser_.tooLarge();
        finish(false, parser_.error());
    }
}

void HttpExchange::finish(bool complete, const QString& error) {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_.complete = complete;
    result_.error = error;
    idle_.stop();
    speedCheck_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    QMetaObject::invokeMethod(this, &HttpExchange::finished, Qt::QueuedConnection);
}

}  // namespace lumi::net
