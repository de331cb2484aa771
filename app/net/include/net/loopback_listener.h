// The small HTTP server of one desktop sign-in: it listens on the loopback addresses for the
// browser's redirect and keeps the query of the first request that carries this sign-in's
// state back. Connections that send no whole request in time are dropped, and only a few are
// held at once, so a stray client cannot tie up the listener or the process's file handles.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace lumi::net {

struct ListenerLimits {
    // A connection that has sent no complete request head by then is closed.
    std::chrono::milliseconds requestTime{10000};
    // Beyond this many open connections the oldest waiting one is closed.
    int maxConnections = 16;
};

class LoopbackListener : public QObject {
    Q_OBJECT
  public:
    explicit LoopbackListener(ListenerLimits limits = {}, QObject* parent = nullptr);
    ~LoopbackListener() override;

    // 127.0.0.1 on a port the system picks, and ::1 on the same port where the machine has an
    // IPv6 loopback: the browser may resolve the host name to either.
    bool bind(QString* error);

    quint16 port() const;
    void expectState(const QString& state) { state_ = state; }

    bool isSettled() const { return settled_; }
    bool isAbandoned() const { return !failure_.isEmpty(); }
    const QString& failure() const { return failure_; }
    const QMap<QString, QString>& parameters() const { return parameters_; }
    // Connections open now, the accepted one included.
    int openConnections() const;

    // Answers the request that carried the state back, with status 200 and a text body.
    void answer(const QByteArray& body);
    // Stops listening and closes every connection.
    void shutDown();
    // Ends a sign-in that is still waiting: settled() follows, and failure() holds the reason.
    void abandon(const QString& reason);

  signals:
    // Once, from the event loop, when a redirect arrived or the listener was abandoned.
    void settled();

  private:
    void announce();
    void onConnection(QTcpServer* server);
    void onReadable(QTcpSocket* socket);
    void forget(QTcpSocket* socket);

    ListenerLimits limits_;
    std::vector<QTcpServer*> servers_;
    QList<QPointer<QTcpSocket>> waiting_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QPointer<QTcpSocket> accepted_;
    QString state_;
    bool settled_ = false;
    QString failure_;
    QMap<QString, QString> parameters_;
};

}  // namespace lumi::net
