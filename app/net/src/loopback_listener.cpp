#include "net/loopback_listener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lumi::net {
namespace {

// A browser sends a request head of a few hundred bytes; anything far beyond that is not one.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// Body of the 400 answer sent to any request whose state is missing or does not match.
const QByteArray kUnexpectedPage = "This sign-in request was not expected.\n";

// Query parameters the way a browser's form encoding has them: "+" is a space.
QMap<QString, QString> queryParameters(const QByteArray& query) {
    // A key without "=" gets an empty value, and the first occurrence of a name wins. For example
    // "a=1&a=2&b" gives a="1" and b="".
    QMap<QString, QString> parameters;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf('=');
        QByteArray key = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Plus signs are turned into spaces before percent decoding, so an encoded "%2B" still
        // becomes a literal plus: "x+y%2B" gives "x y+".
        key.replace('+', ' ');
        value.replace('+', ' ');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
        if (!parameters.contains(name)) {
            parameters.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
        }
    }
    return parameters;
}

// Compares in constant time, so the state cannot be guessed a character at a time.
bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Only the length can show through here; past this point the loop visits every byte whatever
    // it finds.
    if (x.size() != y.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    }
    return difference == 0;
}

// The content-length and "connection: close" headers tell the browser where the page ends and that
// nothing more will come.
QByteArray answerBytes(int status, const QByteArray& reason, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\ncontent-type: text/plain\r\ncontent-length: " + QByteArray::number(body.size()) +
           "\r\nconnection: close\r\n\r\n" + body;
}

// Sends the bytes and closes; the socket deletes itself once the peer has them.
void answerAndClose(QTcpSocket* socket, const QByteArray& bytes) {
    // A pending connection starts as a child of its QTcpServer, and shutDown() deletes the
    // servers. Detaching the socket lets it outlive them until the answer has been written.
    socket->setParent(nullptr);
    // Further bytes from the browser no longer reach onReadable once the answer is on its way.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(bytes);
    socket->disconnectFromHost();
    // In case the socket is already unconnected at this point, deletion is scheduled here as well
    // as on the disconnected signal.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

}  // namespace

LoopbackListener::LoopbackListener(ListenerLimits limits, QObject* parent)
    : QObject(parent), limits_(limits) {}

LoopbackListener::~LoopbackListener() {
    shutDown();
}

bool LoopbackListener::bind(QString* error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto* v4 = new QTcpServer(this);
        if (!v4->listen(QHostAddress::LocalHost, 0)) {
            *error = v4->errorString();
            delete v4;
            return false;
        }
        auto* v6 = new QTcpServer(this);
        if (!v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort())) {
            const bool taken = v6->serverError() == QAbstractSocket::AddressInUseError;
            delete v6;
            v6 = nullptr;
            if (taken) {
                // Someone else has this port on ::1 and would get the redirect there.
                delete v4;
                continue;
            }
        }
        // v6 is null when only the IPv4 server is kept.
        for (QTcpServer* server : {v4, v6}) {
            if (server) {
                servers_.push_back(server);
                connect(server, &QTcpServer::newConnection, this,
                        [this, server] { onConnection(server); });
            }
        }
        return true;
    }
    *error = QStringLiteral("No loopback port is free on both addresses");
    return false;
}

quint16 LoopbackListener::port() const {
    // 0 before a successful bind() and after shutDown(). Both servers share the port, so the first
    // one is enough.
    return servers_.empty() ? 0 : servers_.front()->serverPort();
}

int LoopbackListener::openConnections() const {
    // A QPointer turns null once its socket is deleted, so only live waiting connections are
    // counted, plus the accepted one.
    int open = accepted_ ? 1 : 0;
    for (const QPointer<QTcpSocket>& socket : waiting_) {
        open += socket ? 1 : 0;
    }
    return open;
}

// Replies once; accepted_ is cleared, so a second call sends nothing.
void LoopbackListener::answer(const QByteArray& body) {
    if (accepted_) {
        answerAndClose(accepted_, answerBytes(200, "OK", body));
    }
    accepted_ = nullptr;
}

void LoopbackListener::shutDown() {
    // The accepted socket is left alone here; it stays open for answer().
    for (QTcpServer* server : servers_) {
        server->close();
        server->deleteLater();
    }
    servers_.clear();
    for (const QPointer<QTcpSocket>& socket : waiting_) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    waiting_.clear();
    buffers_.clear();
}

void LoopbackListener::abandon(const QString& reason) {
    // If a redirect had already settled the listener, settled() has already been queued, so only
    // failure_ changes and no second signal is sent.
    const bool wasSettled = settled_;
    failure_ = reason;
    settled_ = true;
    if (accepted_) {
        accepted_->abort();
    }
    shutDown();
    if (!wasSettled) {
        announce();
    }
}

void LoopbackListener::announce() {
    // From the event loop: the waiting sign-in may close this listener and its sockets, which
    // must not happen inside their own signals.
    QMetaObject::invokeMethod(this, &LoopbackListener::settled, Qt::QueuedConnection);
}

void LoopbackListener::forget(QTcpSocket* socket) {
    waiting_.removeAll(socket);
    buffers_.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LoopbackListener::onConnection(QTcpServer* server) {
    // Connections arriving after settlement are dropped at once, whether the listener settled by a
    // match or by abandon().
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (settled_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Drops null pointers left behind by deleted sockets before counting.
        waiting_.removeAll(nullptr);
        // Makes room by dropping the oldest waiting connections. For example, with maxConnections
        // 4 and four waiting, the first is forgotten and the new one joins. If waiting_ empties,
        // the new socket is added anyway.
        while (!waiting_.isEmpty() && openConnections() >= limits_.maxConnections) {
            forget(waiting_.front());
        }
        waiting_.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            waiting_.removeAll(socket);
            buffers_.remove(socket);
            socket->deleteLater();
        });
        // A connection that says nothing, or never finishes its head, goes.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            if (socket != accepted_ && waiting_.contains(socket)) {
                forget(socket);
            }
        });
        // The duration's count is passed to QTimer as milliseconds.
        deadline->start(int(limits_.requestTime.count()));
    }
}

void LoopbackListener::onReadable(QTcpSocket* socket) {
    // operator[] creates an empty buffer on a socket's first read.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // After settlement the bytes are still drained from the socket, but they are not parsed.
    if (settled_) {
        return;
    }
    qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // A head ended by bare line feeds is accepted too.
    if (headEnd < 0) {
        headEnd = buffer.indexOf("\n\n");
    }
    if (headEnd < 0) {
        if (buffer.size() > kMaxRequestHead) {
            forget(socket);
        }
        return;
    }
    // The request line runs up to the first line feed, and trimming drops its carriage return:
    // "GET /cb?x=1 HTTP/1.1\r\n" gives "GET /cb?x=1 HTTP/1.1".
    const QByteArray line = buffer.left(buffer.indexOf('\n')).trimmed();
    buffers_.remove(socket);
    // "GET /?code=..&state=.. HTTP/1.1": whatever the method and the path.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray target = words.size() >= 2 ? words.at(1) : QByteArray();
    const qsizetype mark = target.indexOf('?');
    // Anything after "#" is not part of the query: "/?a=1#f" gives "a=1".
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1).split('#').front();
    QMap<QString, QString> parameters = queryParameters(query);
    waiting_.removeAll(socket);
    // This removes this socket's connections to the listener. The deadline's lambda then finds the
    // socket gone from waiting_ and does nothing.
    socket->disconnect(this);
    // While state_ is empty, every request is refused.
    if (state_.isEmpty() || !sameText(parameters.value(QStringLiteral("state")), state_)) {
        // Not the redirect of this sign-in (another page, a forged link): keep waiting.
        answerAndClose(socket, answerBytes(400, "Bad Request", kUnexpectedPage));
        return;
    }
    // This socket stays open, without an answer, until answer() or abandon().
    accepted_ = socket;
    parameters_ = std::move(parameters);
    settled_ = true;
    for (QTcpServer* server : servers_) {
        // Paused servers leave new connections queued rather than passing them to onConnection.
        server->pauseAccepting();
    }
    announce();
}

}  // namespace lumi::net
