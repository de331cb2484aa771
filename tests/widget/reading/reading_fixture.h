// The reading-library screens as a user meets them: the program's store in a temporary home with
// the settings box open, the bundled assets, and the screens pushed inside a navigator window.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include <QCoro/QCoroTask>

#include "engine/binding.h"
#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "theme_provider.h"

namespace reading_test {

class ReadingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lumi_test::application("reading_widget");
        static QTemporaryDir home;
        lumi::store::Store& program = lumi::store::Store::instance();
        if (program.home().empty()) {
            program.setHome(home.path().toStdString());
        }
        QCoro::waitFor(program.openBox(lumi::kSettingsBoxName));
        engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
        lumi::ensureAppFonts();
    }

    void SetUp() override {
        engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
        QCoro::waitFor(settings().clear());
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 700);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator_ = new engine::Navigator;
        layout->addWidget(navigator_);
        // The screen below the ones a test pushes, as the home screen is in the program.
        navigator_->push(new QWidget);
        window_->show();
    }

    void TearDown() override {
        window_.reset();
        lumi_test::spinFor(20);
    }

    static lumi::store::Box& settings() {
        return lumi::store::Store::instance().box(lumi::kSettingsBoxName);
    }
    static void put(const char* key, lumi::store::Value value) {
        QCoro::waitFor(settings().put(lumi::store::Key(key), std::move(value)));
    }
    static double storedFontSize() { return lumi::settings::fontSize(settings()); }

    // Pushes the screen and lets it draw.
    template <typename Screen>
    Screen* push(Screen* screen) {
        navigator_->push(screen);
        lumi_test::spinFor(30);
        return screen;
    }
    QWidget* top() const { return navigator_->top(); }

    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // An asset folder of the test's own holding one file.
    void useAsset(const QString& name, const QByteArray& bytes) {
        assets_ = std::make_unique<QTemporaryDir>();
        QFile file(assets_->path() + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        engine::Binding::ensureInitialized().setAssetDirectory(assets_->path());
    }

    std::unique_ptr<QWidget> window_;
    engine::Navigator* navigator_ = nullptr;
    std::unique_ptr<QTemporaryDir> assets_;
};

}  // namespace reading_test
