// Shared set-up of the screen tests: one application with the bundled assets, and a settings box
// in a fresh temporary store.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include "engine/binding.h"
#include "lumi/store/store.h"
#include "settings_store.h"
#include "test_wait.h"

namespace screen_test {

inline void ensureApplication() {
    static int argc = 1;
    static char arg0[] = "screen_widget_test";
    static char* argv[] = {arg0, nullptr};
    if (!qApp) {
        new QApplication(argc, argv);
    }
    engine::Binding::ensureInitialized().setAssetDirectory(
        QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
}

// Runs the event loop until done() holds or the limit passes; gives done().
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Lets the event loop run for a while (for things that must NOT happen).
inline void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The application store pointed at a temporary folder, with an empty settings box open.
class SettingsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        ASSERT_TRUE(home_.isValid());
        lumi::store::Store::instance().setHome(home_.path().toStdString());
        settings_ = lumi_test::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
        lumi_test::waitFor(settings_->clear());
    }

    lumi::store::Box& settings() { return *settings_; }

  private:
    static inline QTemporaryDir home_;
    lumi::store::Box* settings_ = nullptr;
};

}  // namespace screen_test
