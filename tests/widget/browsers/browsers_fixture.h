// The browsers, the custom test and the search as a candidate meets them: the application's
// store in a throw-away home, catalogues of the test's own, the screens inside a navigator, the
// connectivity check pointed at a name that resolves or one that does not, and ways to read the
// snack-bar and answer dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs_test_support.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/screen_dialog.h"

namespace browsers_test {

using namespace lumi;

// Catalogues small enough to read: every test they name can be stored with one question.
inline const QByteArray kPyqCatalogue = R"([
  {"subject": "Modern India", "topics": [
    {"name": "Revolt of 1857", "tests": ["Revolt PYQ 1", "Revolt PYQ 2"]},
    {"name": "Gandhian Era", "tests": ["Gandhi PYQ 1"]},
    {"name": "Nothing Yet", "tests": []}]},
  {"subject": "Geography", "topics": [
    {"name": "Monsoon", "tests": ["Monsoon PYQ 1"]}]},
  {"subject": "indian polity", "topics": [
    {"name": "Lower-cased subject", "tests": ["Never Shown"]}]}
])";
inline const QByteArray kModifiedCatalogue = R"([
  {"subject": "Modern India", "topics": [
    {"name": "Revolt of 1857", "tests": ["Revolt PYQ 1"]}]}
])";
inline const QByteArray kSeriesCatalogue = R"([
  {"subject": "Indian Polity", "topics": [
    {"name": "Parliament", "tests": ["Polity Series 1"]}]}
])";

// One question for each test the catalogues name, so the bank counts as complete.
inline std::vector<lumi::Test> completeBank() {
    std::vector<lumi::Test> bank;
    int n = 1;
    auto add = [&](const char* name, const char* type, const char* subject) {
        bank.push_back(mcqs_test::question(QString::number(n++), QString::fromUtf8(name),
                                           QString::fromUtf8(type), QString::fromUtf8(subject),
                                           2, QStringLiteral("2019")));
    };
    for (const char* name : {"Revolt PYQ 1", "Revolt PYQ 2", "Gandhi PYQ 1"}) {
        add(name, "PYQ", "Modern India");
    }
    add("Monsoon PYQ 1", "PYQ", "Geography");
    add("Never Shown", "PYQ", "indian polity");
    add("Revolt PYQ 1", "Modified PYQ", "Modern India");
    add("Polity Series 1", "Test Series", "Indian Polity");
    return bank;
}

class BrowsersTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        static QTemporaryDir home;
        // The key file of the tests store lands in this home, not the user's.
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
        lumi_test::application("browsers_widget_test");
        mcqs_test::PlayerStore::instance();
        // Fonts and icons from the real assets, once, before the tests swap the folder.
        engine::Binding::ensureInitialized().setAssetDirectory(QStringLiteral(LUMI_ASSETS_DIR));
        ensureAppFonts();
        assets_ = new QTemporaryDir;
        writeAsset("pyq.json", kPyqCatalogue);
        writeAsset("pyqmo.json", kModifiedCatalogue);
        writeAsset("test.json", kSeriesCatalogue);
        built_ = build_settings::current();
    }

    static void TearDownTestSuite() {
        delete assets_;
        assets_ = nullptr;
    }

    void SetUp() override {
        mcqs_test::PlayerStore::instance().reset();
        engine::Binding::ensureInitialized().setAssetDirectory(assets_->path());
        online(false);
        navigator_ = std::make_unique<engine::Navigator>();
        home_ = new QWidget;
        home_->setObjectName("home");
        navigator_->push(home_);
        navigator_->resize(900, 760);
        navigator_->show();
    }

    void TearDown() override {
        navigator_.reset();
        lumi_test::spinFor(30);
        build_settings::overrideForTesting(built_);
    }

    static void writeAsset(const char* name, const QByteArray& bytes) {
        QFile file(assets_->path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Online: both probe hosts resolve. Offline: neither does. The content server is never
    // reached by these tests unless they start one.
    static void online(bool connected) {
        build_settings::Settings settings = built_;
        const char* host = connected ? "localhost" : "offline.invalid";
        settings.probeHostPrimary = host;
        settings.probeHostSecondary = host;
        build_settings::overrideForTesting(settings);
    }

    static void store(const std::vector<lumi::Test>& questions) { mcqs_test::store(questions); }
    static store::Box& tests() { return mcqs_test::PlayerStore::instance().tests(); }
    static void setDark(bool dark) {
        mcqs_test::run(mcqs_test::PlayerStore::instance().settings().put(
            store::Key(settings_key::isDarkMode), store::Value(dark)));
    }

    template <typename Screen>
    Screen* push(Screen* screen) {
        navigator_->push(screen);
        return screen;
    }
    template <typename Screen>
    Screen* waitForTop(int limitMs = 10000) {
        Screen* found = nullptr;
        mcqs_test::waitUntil(
            [&] { return (found = qobject_cast<Screen*>(navigator_->top())) != nullptr; },
            limitMs);
        return found;
    }

    QString message() const {
        engine::SnackBar* bar = engine::SnackBar::current(navigator_.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    bool waitForMessage(const QString& text, int limitMs = 10000) {
        return mcqs_test::waitUntil([&] { return message() == text; }, limitMs);
    }

    // The visible screen dialog whose title is title, waited for.
    ScreenDialog* waitForDialog(const QString& title, int limitMs = 10000) {
        ScreenDialog* found = nullptr;
        mcqs_test::waitUntil(
            [&] {
                for (ScreenDialog* dialog : navigator_->findChildren<ScreenDialog*>()) {
                    auto* heading = dialog->findChild<QLabel*>("dialogTitle");
                    if (dialog->isVisible() && heading && heading->text() == title) {
                        found = dialog;
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        return found;
    }
    static void answer(ScreenDialog* dialog, const QString& button) {
        ASSERT_NE(dialog, nullptr);
        auto* target = dialog->findChild<QPushButton*>("dialogButton:" + button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        target->click();
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    static inline QTemporaryDir* assets_ = nullptr;
    static inline build_settings::Settings built_;
    std::unique_ptr<engine::Navigator> navigator_;
    QWidget* home_ = nullptr;
};

}  // namespace browsers_test
