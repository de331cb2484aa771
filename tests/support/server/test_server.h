// Starts the real local content server for a test: a child process on a free loopback port with
// a temporary data folder, stopped again by the destructor.
//
//   lumi::test::TestServer server;            // sample data copied into the data folder
//   ASSERT_TRUE(server.ok());
//   build_settings::overrideForTesting(server.settings());
//   server.setFault("/Test.php", {{"status", 500}});
//   build_settings::overrideForTesting(server.offlineSettings());   // the connectivity check fails
//
// Needs no QCoreApplication; the control calls are plain blocking HTTP to 127.0.0.1. The server
// is told to end when the thread that started it ends (so a crashed test leaves none behind):
// start it from the test's main thread.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include "build_settings.h"

namespace lumi::test {

// A host name no resolver answers: the ".invalid" top-level domain is reserved for that.
inline constexpr const char* kUnresolvableHost = "probe.lumiprep.invalid";

class TestServer {
  public:
    struct Options {
        bool sampleData = true;  // copy tools/content-server/sample-data into the data folder
    };

    struct Response {
        int status = 0;  // 0 when the exchange failed
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;  // name without regard to case
    };

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString baseUrl() const;  // "http://127.0.0.1:PORT", no trailing slash
    QString dataDir() const { return dataDir_.path(); }

    // The build's settings with every address of the local server pointed at this instance.
    build_settings::Settings settings() const;
    // The same with both probe hosts of the connectivity check set to kUnresolvableHost: the
    // program takes its offline paths while this server stays up, so a request that still
    // reaches it shows the check was passed over.
    build_settings::Settings offlineSettings() const;

    // Control calls; each returns whether the server accepted it.
    // Fault keys: "status", "delayMs", "cut", "badJson", "noCharset", "contentType",
    // "bodyBase64", "redirects", "redirectTo", "framing", "trickleBytesPerSecond" (see
    // tools/content-server/control_routes.cpp).
    bool setFault(const QString& path, const QJsonObject& fault);
    bool reset();
    bool setVersion(const QString& version);
    // What arrived at a path: objects with "method", "path", "query", "headers" ([name, value]
    // pairs), "body" and "bodyBase64", oldest first.
    QJsonArray received(const QString& path);

    // One blocking HTTP/1.1 exchange with this server (a fresh connection).
    Response request(const QByteArray& method, const QByteArray& target,
                     const QByteArray& body = {},
                     const QList<QPair<QByteArray, QByteArray>>& headers = {}) const;

    void stop();

  private:
    QTemporaryDir dataDir_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    quint16 port_ = 0;
};

}  // namespace lumi::test
