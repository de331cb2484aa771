// The syllabus screens as a user meets them: the program's store in a temporary home, the
// screens inside a navigator window, a signed-in user or none, and the snack-bar text.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "settings_store.h"
#include "syllabu/box_manager.h"
#include "syllabu/sync_manager.h"
#include "syllabus_test_support.h"
#include "test_server.h"
#include "theme_provider.h"

namespace syllabus_widget {

namespace store = lumi::store;

class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lumi_test::application("syllabus_widget");
        static QTemporaryDir home;
        store::Store& program = store::Store::instance();
        if (program.home().empty()) {
            program.setHome(home.path().toStdString());
        }
        syllabus_test::valueOf(lumi::syllabus::BoxManager::initBox(program));
        // Fonts and icons load once, from the real assets, before any test swaps the folder.
        engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
        lumi::ensureAppFonts();
    }

    void SetUp() override {
        engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
        syllabus_test::valueOf(progress().clear());
        syllabus_test::valueOf(settings().clear());
        // Offline unless a test starts a server: a name no resolver answers.
        build_settings::Settings offline = build_settings::current();
        offline.probeHostPrimary = "bad host";
        build_settings::overrideForTesting(offline);
        signOut();
        lumi::syllabus::SyncManager::resetSyncState();
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 800);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator_ = new engine::Navigator;
        layout->addWidget(navigator_);
        window_->show();
    }

    void TearDown() override {
        window_.reset();
        lumi::rootAuth().currentUser = nullptr;
        syllabus_test::waitFor(20);
    }

    static store::Box& progress() {
        return store::Store::instance().box(lumi::syllabus::kProgressBoxName);
    }
    static store::Box& settings() { return store::Store::instance().box(lumi::kSettingsBoxName); }

    static void signIn(const std::string& uid = "uid-widget") {
        lumi::rootAuth().currentUser = [uid] {
            auth::User user;
            user.uid = uid;
            return std::optional<auth::User>(user);
        };
    }
    static void signOut() {
        lumi::rootAuth().currentUser = [] { return std::optional<auth::User>(); };
    }

    // Points the screens at a local server and counts its probe host as online.
    void goOnline(const lumi::test::TestServer& server) {
        build_settings::Settings online = server.settings();
        online.probeHostPrimary = "localhost";
        build_settings::overrideForTesting(online);
    }

    QString message() const {
        engine::SnackBar* bar = engine::SnackBar::current(window_.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    bool waitForMessage(const QString& text, int limitMs = 10000) {
        return syllabus_test::waitUntil([&] { return message() == text; }, limitMs);
    }

    // A syllabus asset of the test's own, in a folder the engine then reads its assets from.
    void useAsset(const QByteArray& json) {
        assets_ = std::make_unique<QTemporaryDir>();
        QFile file(assets_->path() + "/sy.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        engine::Binding::ensureInitialized().setAssetDirectory(assets_->path());
    }

    void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    std::unique_ptr<QWidget> window_;
    engine::Navigator* navigator_ = nullptr;
    std::unique_ptr<QTemporaryDir> assets_;
};

}  // namespace syllabus_widget
