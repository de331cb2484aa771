#include "server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "control_routes.h"
#include "oauth_routes.h"
#include "route_groups.h"
#include "update_routes.h"
#include "user_routes.h"
#if __has_include("identity_routes.h")
#include "identity_routes.h"
#define LUMI_HAS_IDENTITY_ROUTES 1
#endif

namespace {

// Tells the context which connection the HTTP server is reading, so that a handler can answer
// later (delays) or drop the connection (cut) — QHttpServer hands handlers no socket.
class TrackingTcpServer : public QTcpServer {
  public:
    TrackingTcpServer(ServerContext& context, QObject* parent)
        : QTcpServer(parent), context_(context) {}

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connected before the HTTP server connects its own reader, so this runs first.
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { context_.setCurrentSocket(socket); });
        context_.setCurrentSocket(socket);
        addPendingConnection(socket);
    }

  private:
    ServerContext& context_;
};

}  // namespace

void registerAllRoutes(ServerContext& context) {
    registerControlRoutes(context);
    registerUserRoutes(context);
    registerUpdateRoutes(context);
    registerOAuthRoutes(context);
#ifdef LUMI_HAS_IDENTITY_ROUTES
    registerIdentityRoutes(context);
#endif
    for (const auto& [name, group] : registeredRouteGroups()) {
        group(context);
    }
}

ContentServer::ContentServer(const QString& dataDir, const QByteArray& appToken,
                             const QByteArray& appKey)
    : context_(std::make_unique<ServerContext>(http_, dataDir, appToken, appKey)) {
    // Requests that no QHttpServer route takes go through the context's own table, which adds
    // the common behaviour (header check, faults, records, log).
    http_.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&&) {
        context_->dispatch(request);
    });
    registerAllRoutes(*context_);
}

ContentServer::~ContentServer() = default;

quint16 ContentServer::listen(quint16 port) {
    tcp_ = new TrackingTcpServer(*context_, &http_);
    if (!tcp_->listen(QHostAddress::LocalHost, port)) {
        context_->log(QStringLiteral("cannot listen: %1").arg(tcp_->errorString()));
        return 0;
    }
    http_.bind(tcp_);
    return tcp_->serverPort();
}
