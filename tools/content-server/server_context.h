// What every route group of the local content server gets: the HTTP server, the data folder,
// the two header values of the build, logging and the fault switch.
#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <map>

#include "fault_switch.h"

class QTcpSocket;

class ServerContext {
  public:
    // Which value of the "X-App-Token" header an endpoint demands; anything else gets 401.
    enum class Credential { None, AppToken, Key };

    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    // A request as the handlers see it (also when it arrives at the end of a redirect chain).
    struct Request {
        QByteArray method;  // "GET", "POST", ...
        QString path;       // decoded path, e.g. "/add_user.php"
        QByteArray rawQuery;
        QUrlQuery query;
        HeaderList headers;
        QByteArray body;

        // First value of the header, name compared without regard to case; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        // An empty content type sends no "Content-Type" header at all.
        QByteArray contentType = "application/json; charset=utf-8";
        HeaderList headers;
        // Sent this late (a route's own slowness); a fault's delay for the path wins.
        int delayMs = 0;

        static Reply json(const QJsonDocument& document, int status = 200);
        static Reply text(const QByteArray& body, int status = 200);  // text/plain; charset=utf-8
        static Reply error(int status, const QString& message);       // {"error": message}
    };

    using Handler = std::function<Reply(const Request&)>;

    ServerContext(QHttpServer& server, QString dataDir, QByteArray appToken, QByteArray appKey);
    ~ServerContext();
    ServerContext(const ServerContext&) = delete;
    ServerContext& operator=(const ServerContext&) = delete;

    QHttpServer& server() { return server_; }
    const QString& dataDir() const { return dataDir_; }
    const QByteArray& appToken() const { return appToken_; }
    const QByteArray& appKey() const { return appKey_; }
    FaultSwitch& faults() { return faults_; }

    // One line on stderr.
    void log(const QString& line) const;

    // Adds an endpoint. The common behaviour wraps the handler: the header check (401), the
    // faults switched on for the path, the record of what was received, and the request log.
    // `method` is "GET", "POST" or "" for any method.
    void addRoute(const QString& path, const QByteArray& method, Credential credential,
                  Handler handler);

    // Test-side view of what arrived at a path, oldest first.
    QList<Request> received(const QString& path) const;

    // POST /__control/reset: clears the faults, the received records and whatever a route group
    // asked to have reset (such as a value a test switched).
    void addResetHook(std::function<void()> hook);
    void reset();

    // Internal plumbing of server.cpp: the socket whose bytes are being handled right now and
    // the dispatch of a request that no QHttpServer route took.
    void setCurrentSocket(QTcpSocket* socket) { currentSocket_ = socket; }
    void dispatch(const QHttpServerRequest& request);

  private:
    struct Route {
        QByteArray method;
        Credential credential;
        Handler handler;
    };

    void serve(QTcpSocket* socket, const Request& request, int redirectsLeft);
    void redirect(QTcpSocket* socket, const Request& request, const Fault& fault,
                  int redirectsLeft);
    // The answer of a request whose path has a fault switched on, once any delay is over.
    void answerFaulted(QTcpSocket* socket, const Request& request, const Fault& fault,
                       const Handler& handler);
    void send(QTcpSocket* socket, const Request& request, Reply reply, int delayMs,
              Fault::Framing framing = Fault::Framing::Length, int trickleBytesPerSecond = 0);
    static void trickle(QTcpSocket* socket, const QByteArray& bytes, int bytesPerSecond);

    QHttpServer& server_;
    QString dataDir_;
    QByteArray appToken_;
    QByteArray appKey_;
    FaultSwitch faults_;
    std::map<QString, Route> routes_;
    std::map<QString, QList<Request>> received_;
    QList<std::function<void()>> resetHooks_;
    QTcpSocket* currentSocket_ = nullptr;
};
