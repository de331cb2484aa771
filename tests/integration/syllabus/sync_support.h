// The local content server for the syllabus sync tests, pointed at by the build settings, and a
// few readers of what reached it.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>

#include <ostream>
#include <string>

#include "build_settings.h"
#include "syllabu/sync_manager.h"
#include "syllabus_test_support.h"
#include "test_server.h"

namespace lumi::syllabus {
// Read by gtest when a comparison of results fails.
inline void PrintTo(const SyncResult& r, std::ostream* out) {
    *out << "(" << (r.success ? "true" : "false") << ", " << r.uploaded << ", " << r.downloaded
         << ", " << (r.hasChanges ? "true" : "false") << ")";
}
}  // namespace lumi::syllabus

namespace syllabus_test {

inline constexpr const char* kUp = "/SyllabusUP.php";
inline constexpr const char* kDown = "/SyllabusDOWN.php";

class SyncServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lumi_test::application("syllabus_sync"); }

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        build_settings::overrideForTesting(server_.settings());
        lumi::syllabus::SyncManager::resetSyncState();
    }
    void TearDown() override { lumi::syllabus::SyncManager::resetSyncState(); }

    // One run at once for the store's user, as a screen's sync button starts it.
    lumi::syllabus::SyncResult syncNow(TempStore& client, const QString& uid = "uid-alice") {
        lumi::syllabus::SyncManager::resetSyncState();
        return valueOf(lumi::syllabus::SyncManager::syncProgressSilently(uid, client.store()));
    }

    // Runs f while the server cannot be reached: the content address names a loopback port that
    // nothing listens on.
    template <typename F>
    auto whileServerIsDown(F f) {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        build_settings::Settings down = server_.settings();
        down.contentServerBase = "http://127.0.0.1:" + std::to_string(port);
        build_settings::overrideForTesting(down);
        auto result = f();
        build_settings::overrideForTesting(server_.settings());
        return result;
    }

    // Fault bodies travel base64-encoded.
    void answerWith(const char* path, const QByteArray& body) {
        ASSERT_TRUE(server_.setFault(path, {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    }

    qsizetype requests(const char* path) { return server_.received(path).size(); }
    QJsonArray lastUploadBody() {
        const QJsonArray got = server_.received(kUp);
        return got.isEmpty()
                   ? QJsonArray()
                   : QJsonDocument::fromJson(got.last().toObject()["body"].toString().toUtf8())
                         .array();
    }
    QUrlQuery lastDownloadQuery() {
        const QJsonArray got = server_.received(kDown);
        return got.isEmpty() ? QUrlQuery() : QUrlQuery(got.last().toObject()["query"].toString());
    }

    // The server's row of a code, from the file it keeps its rows in; empty when none.
    QJsonObject serverRow(const QString& code, const QString& uid = "uid-alice") {
        QFile file(server_.dataDir() + "/syllabus.json");
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object()[uid].toObject()[code].toObject();
    }

    lumi::test::TestServer server_;
};

}  // namespace syllabus_test
