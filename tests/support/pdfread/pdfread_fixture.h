// What the PDF library's tests share: the application with the bundled assets, a store home in a
// temporary folder, the local document server with its faults, the build's generated documents,
// the rendering plugin on the application's messenger, and a bounded wait for tasks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/plugin_registrar.h"
#include "lumi/store/store.h"
#include "pdf_render_plugin.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "test_server.h"

namespace pdfread_test {

inline QApplication& application() {
    QApplication& app = lumi_test::application("pdfread_test");
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    return app;
}

// The documents the build generated for the local server.
inline QString generatedDocument(const QString& name) {
    return QStringLiteral(LUMI_BUILD_DIR "/documents/") + name;
}

inline QByteArray generatedBytes(const QString& name) {
    QFile file(generatedDocument(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The outcome of a task run with a deadline: its value, or what it threw; neither when the
// deadline passed first.
template <typename T>
struct Outcome {
    bool finished = false;
    std::optional<T> value;
    QString error;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
        if (outcome->error.isEmpty()) {
            outcome->error = QStringLiteral("failed");
        }
    }
    outcome->finished = true;
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task,
                                    std::shared_ptr<Outcome<bool>> outcome) {
    try {
        co_await std::move(task);
        outcome->value.emplace(true);
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
        if (outcome->error.isEmpty()) {
            outcome->error = QStringLiteral("failed");
        }
    }
    outcome->finished = true;
}

// Runs the event loop until the task ends or limitMs pass; the test fails on the deadline.
template <typename T>
Outcome<T> runTask(QCoro::Task<T> task, int limitMs = 20000) {
    auto outcome = std::make_shared<Outcome<T>>();
    settle(std::move(task), outcome);
    const bool done = lumi_test::spinUntil([&] { return outcome->finished; }, limitMs);
    EXPECT_TRUE(done) << "the task did not end within " << limitMs << " ms";
    return *outcome;
}

inline Outcome<bool> runVoid(QCoro::Task<void> task, int limitMs = 20000) {
    auto outcome = std::make_shared<Outcome<bool>>();
    settleVoid(std::move(task), outcome);
    const bool done = lumi_test::spinUntil([&] { return outcome->finished; }, limitMs);
    EXPECT_TRUE(done) << "the task did not end within " << limitMs << " ms";
    return *outcome;
}

// Waits for a condition; fails the test when limitMs pass.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = 10000) {
    const bool met = lumi_test::spinUntil(condition, limitMs);
    EXPECT_TRUE(met) << "the condition did not hold within " << limitMs << " ms";
    return met;
}

inline std::unique_ptr<engine::PluginRegistrar>& pdfPluginRegistrar() {
    static std::unique_ptr<engine::PluginRegistrar> registrar;
    return registrar;
}

// The rendering plugin registered on the application's messenger, as the host does, until
// unregisterPdfPlugin(): a suite ends it while the application still runs, as the engine does.
inline void registerPdfPlugin() {
    auto& registrar = pdfPluginRegistrar();
    if (!registrar) {
        registrar = std::make_unique<engine::PluginRegistrar>(
            plugins::kPdfRenderRegistrarKey, &engine::Binding::ensureInitialized().messenger(),
            nullptr);
        plugins::registerPdfRenderPlugin(registrar.get());
    }
}

inline void unregisterPdfPlugin() {
    pdfPluginRegistrar().reset();
}

// A fresh store home with the settings box open, for each test.
class StoreHome {
  public:
    StoreHome() {
        lumi::store::Store& store = lumi::store::Store::instance();
        store.setHome(dir_.path().toStdString());
        auto opening = store.openBox(lumi::kSettingsBoxName);
        auto outcome = runTask(std::move(opening));
        settings_ = outcome.value.value_or(nullptr);
        if (settings_ != nullptr) {
            runVoid([](lumi::store::Box* box) -> QCoro::Task<void> {
                auto clearing = box->clear();
                co_await std::move(clearing);
            }(settings_));
        }
    }

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    lumi::store::Box& settings() { return *settings_; }
    bool ok() const { return dir_.isValid() && settings_ != nullptr; }
    // The names in the folder other than the store's own files.
    QStringList strayFiles() const {
        QStringList names;
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (!name.endsWith(QLatin1String(".box")) && !name.endsWith(QLatin1String(".lock"))) {
                names.append(name);
            }
        }
        return names;
    }

  private:
    QTemporaryDir dir_;
    lumi::store::Box* settings_ = nullptr;
};

// The local server, and the faults of its document path.
class DocumentServer {
  public:
    DocumentServer() {
        if (server_.ok()) {
            build_settings::overrideForTesting(server_.settings());
        }
    }

    bool ok() const { return server_.ok(); }
    lumi::test::TestServer& server() { return server_; }
    QString base() const { return server_.baseUrl(); }

    // Keys as the server's /__control/documents takes them; file "" means every file.
    bool setFault(const QString& file, QJsonObject fault) {
        if (!file.isEmpty()) {
            fault.insert(QStringLiteral("file"), file);
        }
        return server_.request("POST", "/__control/documents", QJsonDocument(fault).toJson())
                   .status == 200;
    }

    QJsonObject stats() {
        return QJsonDocument::fromJson(server_.request("GET", "/__control/documents").body)
            .object();
    }
    int requests(const QString& file) {
        return stats().value(QStringLiteral("requests")).toObject().value(file).toInt();
    }

  private:
    lumi::test::TestServer server_;
};

// A test with the application, the document server with no faults left and a fresh store home.
class DocumentTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { application(); }

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(home_.ok());
        ASSERT_TRUE(server_.server().reset());
    }

    DocumentServer server_;
    StoreHome home_;
};

}  // namespace pdfread_test
