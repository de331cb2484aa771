// The local content server: every route group on one loopback HTTP server.
#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QString>
#include <memory>

#include "server_context.h"

class QTcpServer;

class ContentServer {
  public:
    ContentServer(const QString& dataDir, const QByteArray& appToken, const QByteArray& appKey);
    ~ContentServer();

    // Listens on 127.0.0.1 only; 0 picks a free port. Returns the port, or 0 on failure.
    quint16 listen(quint16 port);

    ServerContext& context() { return *context_; }

  private:
    QHttpServer http_;
    std::unique_ptr<ServerContext> context_;
    QTcpServer* tcp_ = nullptr;
};

// Calls the register function of every route group.
void registerAllRoutes(ServerContext& context);
