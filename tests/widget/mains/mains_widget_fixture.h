// The Mains screens as the program runs them: the real start-up opening of the boxes in a
// temporary home, the local content server, and a navigator to push the screens onto.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "box_setup.h"
#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mains/pyq.h"
#include "mains/pyq_fetch.h"
#include "mains/topics.h"
#include "mains_test_support.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "test_server.h"
#include "widgets/screen_dialog.h"

namespace mains_test {

class MainsScreensTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The key file and the data protection key go to the temporary home too.
        static QTemporaryDir folders;
        qputenv("XDG_DATA_HOME", folders.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", folders.filePath(QStringLiteral("config")).toUtf8());
        lumi_test::application("mains_widget_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        server_ = new lumi::test::TestServer;
        settings_ = server_->settings();
        build_settings::overrideForTesting(settings_);
        run(lumi::openAllBoxes());
    }

    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(server().reset());
        build_settings::overrideForTesting(settings_);
        run(pyqBox().clear());
        run(lumi::settingsBox().clear());
    }

    void TearDown() override {
        navigator_.reset();
        lumi_test::spinFor(30);  // deferred deletions before the next case
    }

    static lumi::test::TestServer& server() { return *server_; }
    // The build's settings pointed at the server; a case may change a copy.
    static const build_settings::Settings& settings() { return settings_; }
    static lumi::store::Box& pyqBox() {
        return lumi::store::Store::instance().box(lumi::mains::kPyqBoxName);
    }

    void setDarkMode(bool dark) { run(lumi::settingsBox().put("isDarkMode", dark)); }

    void seed(const std::shared_ptr<lumi::mains::PYQModel>& record) {
        run(pyqBox().put(record->id, record));
    }

    // Stores what the server has for every topic, through the bulk request.
    void seedEverything() {
        ASSERT_TRUE(run(lumi::mains::fetchTopics(pyqBox(), lumi::mains::allTopics())));
        ASSERT_TRUE(server().reset());
    }

    engine::Navigator* show(QWidget* first, int width = 900, int height = 700) {
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(first);
        navigator_->resize(width, height);
        navigator_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
        return navigator_.get();
    }

    template <typename Screen>
    Screen* top() const {
        return navigator_ ? qobject_cast<Screen*>(navigator_->top()) : nullptr;
    }

    QString snackText() const {
        auto* bar = navigator_ ? engine::SnackBar::current(navigator_.get()) : nullptr;
        return bar ? bar->text() : QString();
    }

    static QPushButton* button(QWidget* dialog, const char* text) {
        return dialog ? dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:") +
                                                        QString::fromUtf8(text))
                      : nullptr;
    }
    static QString dialogText(QWidget* dialog) {
        auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogText")) : nullptr;
        return label ? label->text() : QString();
    }
    // A tap on the dimmed barrier beside the dialog's card.
    static void tapBeside(lumi::ScreenDialog* dialog) {
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    }

    std::unique_ptr<engine::Navigator> navigator_;

  private:
    static inline lumi::test::TestServer* server_ = nullptr;
    static inline build_settings::Settings settings_;
};

}  // namespace mains_test
