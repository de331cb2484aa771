// The update and delete dialogs as the candidate sees them over the home screen, and where the
// update dialog's buttons lead through the real URL-launcher plugin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <QCoro/QCoroTask>

#include "account_actions.h"
#include "app_context.h"
#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/plugin_registrar.h"
#include "home.h"
#include "in_app_update_manager.h"
#include "lumi/store/store.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "task_failure.h"
#include "test_wait.h"
#include "update_check.h"
#include "url_launcher_plugin.h"
#include "widgets/screen_dialog.h"

namespace {

using lumi::HomeScreen;
using lumi::ScreenDialog;

// Every wait in this file shares one 3000 ms limit, and the result is what spinUntil reports, so a
// condition that never comes true makes the surrounding ASSERT or EXPECT fail instead of hanging
// the run.
bool waitUntil(const std::function<bool()>& condition) {
    return lumi_test::spinUntil(condition, 3000);
}

using lumi_test::spinFor;

// Catches what the URL launcher hands to the system.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    // QDesktopServices sends any URL with one of these schemes to this object's slot named "open"
    // instead of to the system, so whatever the URL launcher plugin opens ends up in urls.
    OpenedUrls() {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // Unsets every scheme the constructor set, so no handler is left pointing at a destroyed
    // object when the next test builds a new fixture.
    ~OpenedUrls() override {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    // Keeps arrival order and is only cleared by the tests themselves, so each case clears it
    // before it taps.
    QList<QUrl> urls;
  public slots:
    // Must be a slot because setUrlHandler calls it by its name.
    void open(const QUrl& url) { urls << url; }

  private:
    // The constructor and destructor walk this same list, so each handler that is set is also
    // unset.
    static constexpr const char* kSchemes[] = {"http", "https", "ms-windows-store"};
};

class AccountDialogsTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The application is created first, then the asset folder, the
    // store's home and the settings box, and every test shares that one box through settings_.
    static void SetUpTestSuite() {
        lumi_test::application("account_widget_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        // A function-local static, so the store's home lasts until the program exits rather than
        // vanishing when this function returns.
        static QTemporaryDir home;
        lumi::store::Store::instance().setHome(home.path().toStdString());
        settings_ =
            lumi_test::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
    }

    void SetUp() override {
        context_ = std::make_unique<lumi::AppContext>();
        auto& messenger = engine::Binding::ensureInitialized().messenger();
        // The registrar is tied to the binding's messenger, and registerUrlLauncherPlugin on the
        // next line hooks the plugin up through it before any dialog can tap a link.
        registrar_ = std::make_unique<engine::PluginRegistrar>(plugins::kUrlLauncherRegistrarKey,
                                                               &messenger, nullptr);
        plugins::registerUrlLauncherPlugin(registrar_.get());
        navigator_ = std::make_unique<engine::Navigator>();
        // The home screen is built from the shared settings box and this test's context. TearDown
        // never deletes home_ itself.
        home_ = new HomeScreen(false, *settings_, *context_);
        navigator_->push(home_);
        navigator_->resize(1000, 720);
        navigator_->show();
        // The window must be exposed before any test clicks, because QTest clicks on a window that
        // is not shown would not reach the buttons.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    }

    // Undoes SetUp in reverse: the navigator and its screens go first, then the context the home
    // screen was built with, then the plugin registrar.
    void TearDown() override {
        navigator_.reset();
        context_.reset();
        registrar_.reset();
    }

    // Buttons are found by the object name "dialogButton:" plus their label. If none is found, the
    // ASSERT only returns from this helper and the caller goes on.
    static void tap(ScreenDialog* dialog, const QString& button) {
        auto* target = dialog->findChild<QPushButton*>("dialogButton:" + button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Keeps the order in which findChildren returns the card's buttons, so the expected lists
    // below also fix the button order.
    static QStringList buttonTexts(ScreenDialog* dialog) {
        QStringList texts;
        for (auto* button : dialog->card()->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        return texts;
    }

    static inline lumi::store::Box* settings_ = nullptr;
    std::unique_ptr<engine::PluginRegistrar> registrar_;
    std::unique_ptr<lumi::AppContext> context_;
    std::unique_ptr<engine::Navigator> navigator_;
    HomeScreen* home_ = nullptr;
    // Declared last, so it is destroyed first, after TearDown, and its handlers are unset at that
    // point.
    OpenedUrls opened_;
};

// Each case opens a fresh update dialog, checks its texts and buttons, answers it, and then
// expects exactly one URL or none at all.
TEST_F(AccountDialogsTest, UpdateDialogButtonsOpenTheirAddressesAndClose) {
    const auto& s = build_settings::current();
    struct Case {
        const char* answer;  // a button, or "outside" for a tap beside the card
        QString opens;       // "" when nothing is opened
    };
    const Case cases[] = {
        {"Update from Store", QString::fromStdString(s.msStoreLink)},
        {"Download Installer", QString::fromStdString(s.contentServerBase) + "/Lumiprep.zip"},
        {"Skip", ""},
        {"outside", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        opened_.urls.clear();
        // QPointer turns null if the dialog is deleted, which is why the wait after the answer
        // accepts either a null pointer or a hidden dialog.
        QPointer<ScreenDialog> dialog = lumi::showUpdateDialog(home_, false);
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), "Update Available");
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(),
                  "A new version of the app is available. Do you want to update?");
        EXPECT_EQ(buttonTexts(dialog),
                  QStringList({"Update from Store", "Download Installer", "Skip"}));
        const QString answer = QString::fromUtf8(c.answer);
        if (answer == "outside") {
            // The dialog covers the whole screen and the card sits in its middle, so (5, 5) in
            // dialog coordinates falls beside the card.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            tap(dialog, answer);
        }
        EXPECT_TRUE(waitUntil([&] { return !dialog || dialog->isHidden(); }));
        if (c.opens.isEmpty()) {
            // An absence can only be checked after the event loop has had time to deliver a late
            // URL, hence the fixed 100 ms before checking that nothing arrived.
            spinFor(100);
            EXPECT_TRUE(opened_.urls.isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !opened_.urls.isEmpty(); }));
            // Comparing the whole list with one element also fails if a second URL was opened.
            EXPECT_EQ(opened_.urls, QList<QUrl>{QUrl(c.opens)});
        }
    }
}

TEST_F(AccountDialogsTest, ATapOnTheCardDoesNotCloseTheDialog) {
    QPointer<ScreenDialog> dialog = lumi::showUpdateDialog(home_, true);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    // The dialog covers the whole screen, the card lies in its middle.
    EXPECT_EQ(dialog->geometry(), home_->rect());
    EXPECT_TRUE(dialog->card()->geometry().contains(dialog->rect().center()));
    // The card's geometry is in its parent's coordinates. Its top-left corner moved in by 4 px
    // lands inside the card but off any button.
    QTest::mouseClick(dialog, Qt::LeftButton, {},
                      dialog->card()->geometry().topLeft() + QPoint(4, 4));
    spinFor(100);
    // A null QPointer here would mean the tap on the card deleted the dialog.
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // It follows the screen's size.
    navigator_->resize(700, 500);
    // The check waits because the dialog follows the new size of the home screen only after the
    // resize has gone through the event loop.
    ASSERT_TRUE(waitUntil([&] { return dialog->geometry() == home_->rect(); }));
    tap(dialog, "Skip");
}

TEST_F(AccountDialogsTest, DeleteDialogAsksBeforeDeleting) {
    QPointer<ScreenDialog> dialog = lumi::showDeleteAccountDialog(*home_);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), "Delete Account");
    const QString text = dialog->findChild<QLabel*>("dialogText")->text();
    // Only the key phrases are checked, so changes to the rest of the wording do not break the
    // test.
    EXPECT_TRUE(text.contains("sure")) << text.toStdString();
    EXPECT_TRUE(text.contains("cannot be undone")) << text.toStdString();
    EXPECT_EQ(buttonTexts(dialog), QStringList({"Cancel", "Delete"}));
    tap(dialog, "Cancel");
    EXPECT_TRUE(waitUntil([&] { return !dialog || dialog->isHidden(); }));
}

TEST_F(AccountDialogsTest, TheDrawerEntriesOpenTheirOperations) {
    // The drawer entry only leads somewhere once the account actions are installed on the
    // context's shell, so this has to run before the drawer opens.
    lumi::installAccountActions(context_->shell);
    home_->openDrawer();
    auto* entry = home_->drawer()->findChild<QPushButton*>("drawer:Delete Account");
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ScreenDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Assigned inside the wait so the found dialog is still available after the wait ends.
        // findChild gives the first ScreenDialog under the home screen.
        dialog = home_->findChild<ScreenDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowTitle(), "Delete Account");
    tap(dialog, "Cancel");
}

using lumi_test::failureOf;

TEST_F(AccountDialogsTest, PushAndStoreUpdateServicesAreAbsentOnTheDesktop) {
    // Nothing answers either channel: the push set-up fails at its first call, the store's
    // update check ends quietly.
    const QString push = lumi_test::waitFor(failureOf(lumi::_initPushService(*home_)));
    // The push failure text is expected to name the channel it called.
    EXPECT_TRUE(push.contains("lumiprep.push_notifications")) << push.toStdString();
    // For the store's update check, the expected failure text is empty.
    EXPECT_EQ(lumi_test::waitFor(failureOf(lumi::InAppUpdateManager::checkForUpdate())), "");
}

}  // namespace

#include "account_dialogs_test.moc"
