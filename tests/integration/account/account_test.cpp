// Sign-out, deletion, registration and the update check of the home screen against the local
// server, with the real Firebase plugins and their client signing in to its identity service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <QCoro/QCoroTask>

#include "account_actions.h"
#include "app_context.h"
#include "auth/firebase_auth.h"
#include "auth/firebase_plugins.h"
#include "box_setup.h"
#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/plugin_registrar.h"
#include "home.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mains/pyq.h"
#include "mcqs/test_result_service.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "syllabu/syllabus_progress_model.h"
#include "task_failure.h"
#include "test_server.h"
#include "test_wait.h"
#include "testhistory/processed_test_result.h"
#include "tests_repository.h"
#include "update_check.h"
#include "widgets/screen_dialog.h"

namespace {

using lumi::HomeScreen;
using lumi::ScreenDialog;
using lumi::store::Store;

// Polls the condition through spinUntil with a fixed limit of 5000, so every wait in these tests
// shares one ceiling.
bool waitUntil(const std::function<bool()>& condition) {
    return lumi_test::spinUntil(condition, 5000);
}

using lumi_test::spinFor;

using lumi_test::failureOf;

// Runs the task to the end through failureOf and waitFor and returns its failure text; the tests
// compare it with "" to assert success.
std::string await(QCoro::Task<> task) {
    return lumi_test::waitFor(failureOf(std::move(task))).toStdString();
}

// A Google ID token in JWT form, as the local identity service reads it.
std::string googleIdToken() {
    // Builds one JWT segment: compact JSON, base64url-encoded without trailing padding.
    const auto part = [](const QJsonObject& o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QJsonObject claims{{"iss", "https://accounts.google.com"},
                             {"sub", "108234567890"},
                             {"email", "asha.rao@example.com"},
                             {"email_verified", true},
                             {"name", "Asha Rao"}};
    // Header, claims and a fixed signature segment joined with dots, the three-part form the
    // identity service parses.
    return (part(QJsonObject{{"alg", "RS256"}}) + "." + part(claims) + ".c2lnbmF0dXJl")
        .toStdString();
}

// Gives true only when the sign-in yields a user. Any std::exception becomes false, so a failed
// sign-in fails the caller's ASSERT instead of escaping the coroutine.
QCoro::Task<bool> signInTask(auth::FirebaseAuth* client) {
    const std::optional<QString> accessToken = QStringLiteral("ya29.unused");
    const std::optional<QString> idToken = QString::fromStdString(googleIdToken());
    try {
        const std::optional<auth::User> user =
            co_await client->signInWithGoogleCredential(accessToken, idToken);
        co_return user.has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

// Everything of the local store, by box.
std::map<QString, QStringList> storeKeys() {
    // Lists the boxes in kUserSwitchWipeOrder, the same list that fillStore fills, with every key
    // turned into text.
    std::map<QString, QStringList> keys;
    for (const char* name : lumi::kUserSwitchWipeOrder) {
        QStringList list;
        for (const auto& key : Store::instance().box(name).keys()) {
            list << QString::fromStdString(key.toString());
        }
        keys[QString::fromLatin1(name)] = list;
    }
    return keys;
}

class AccountTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite. The environment is redirected before the application starts
    // and the store opens, so config and data land in the temporary directory.
    static void SetUpTestSuite() {
        // Static, so the directory and the paths set from it outlive the suite.
        static QTemporaryDir home;
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
        lumi_test::application("account_integration_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        const lumi::SecureStorage keys(home.path() + "/keys.bin");
        // The store directory must exist before openAllBoxes; an empty failure text means every
        // box opened.
        ASSERT_TRUE(QDir().mkpath(home.path() + "/store"));
        ASSERT_EQ(await(lumi::openAllBoxes(Store::instance(), keys, home.path() + "/store")), "");
    }

    // Runs per test, so each test gets its own server_ and plugin wiring.
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        // Captured on the first SetUp before any override. Every test restores it first, so
        // overrides from an earlier test's server never stack up.
        static const build_settings::Settings built = build_settings::current();
        build_settings::overrideForTesting(built);
        build_settings::overrideForTesting(server_.settings());
        // Starts every test from an empty store, whatever the previous test left behind.
        ASSERT_EQ(await(lumi::userSwitchWipe(Store::instance())), "");

        // The plugins are registered on messenger_ before the client is built on it, so the
        // client's channel calls have a handler.
        authRegistrar_ = std::make_unique<engine::PluginRegistrar>("auth", &messenger_, nullptr);
        coreRegistrar_ = std::make_unique<engine::PluginRegistrar>("core", &messenger_, nullptr);
        auth::registerFirebaseAuthPlugin(authRegistrar_.get());
        auth::registerFirebaseCorePlugin(coreRegistrar_.get());
        client_ = std::make_unique<auth::FirebaseAuth>(&messenger_);
        ASSERT_EQ(await(client_->initializeApp()), "");
        if (client_->currentUser()) {  // restored from an earlier test
            ASSERT_EQ(await(client_->signOut()), "");
        }
        auth::FirebaseAuth* client = client_.get();
        context_ = std::make_unique<lumi::AppContext>();
        // The context's user follows the client, reading its current user and subscribing to its
        // auth state changes, so a home screen sees sign-in and sign-out as they happen.
        context_->user.follow(
            [client] { return client->currentUser(); },
            [client](std::function<void(std::optional<auth::User>)> onEvent) {
                return client->authStateChanges(
                    [onEvent](const std::optional<auth::User>& user) { onEvent(user); });
            });
        // Account actions such as lumi::signOut go through this client; TearDown empties it again.
        lumi::accountAuth() = lumi::accountAuthFrom(*client_);
    }

    // Torn down in dependency order: the screen first, then the context that captured the raw
    // client pointer, then accountAuth, which calls into client_, and only then the client. The
    // messenger is shut down before the registrars bound to it are destroyed.
    void TearDown() override {
        navigator_.reset();
        context_.reset();
        lumi::accountAuth() = {};
        client_.reset();
        messenger_.shutdown();
        authRegistrar_.reset();
        coreRegistrar_.reset();
    }

    bool signIn() { return lumi_test::waitFor(signInTask(client_.get())); }

    // Drives the local identity service through its control endpoint; true only on HTTP 200.
    bool control(const QByteArray& path, const QJsonObject& body) {
        return server_
                   .request("POST", "/__control/identity/" + path,
                            QJsonDocument(body).toJson(QJsonDocument::Compact),
                            {{"Content-Type", "application/json"}})
                   .status == 200;
    }

    // Counts the identity service's users; a body that is not a JSON array counts as 0.
    int serviceUsers() {
        return int(QJsonDocument::fromJson(server_.request("GET", "/__control/identity/users").body)
                       .array()
                       .size());
    }

    // A home screen in its window, as the root shows it; its chores are not hooked up here.
    HomeScreen* showHome(bool dark) {
        // A new navigator replaces any earlier one, so only one home screen is shown at a time.
        navigator_ = std::make_unique<engine::Navigator>();
        // Built on the settings box and the test's context, so it reads the theme from the store
        // and follows the client's user.
        auto* home = new HomeScreen(dark, Store::instance().box(lumi::kSettingsBoxName), *context_);
        navigator_->push(home);
        navigator_->resize(1000, 720);
        navigator_->show();
        // EXPECT rather than ASSERT because ASSERT macros can only be used in functions returning
        // void, and this one returns the screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
        return home;
    }

    // Returns the first visible ScreenDialog under the screen, or nullptr. Hidden ones are skipped
    // because closed dialogs stay around hidden for a while.
    static ScreenDialog* openDialog(HomeScreen* home) {
        for (auto* dialog : home->findChildren<ScreenDialog*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    // Closed dialogs are hidden at once and released later.
    static bool closed(const QPointer<ScreenDialog>& dialog) {
        // The QPointer turns null once the dialog is deleted, so both the released and the merely
        // hidden state count as closed.
        return !dialog || dialog->isHidden();
    }

    // Buttons are found by the object name "dialogButton:" plus their label. A missing button
    // fails here and returns from tap only, so the calling test carries on.
    static void tap(ScreenDialog* dialog, const QString& button) {
        auto* target = dialog->findChild<QPushButton*>("dialogButton:" + button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Each test gets a fresh server; SetUp checks ok() before anything talks to it.
    lumi::test::TestServer server_;
    engine::BinaryMessenger messenger_;
    std::unique_ptr<engine::PluginRegistrar> authRegistrar_;
    std::unique_ptr<engine::PluginRegistrar> coreRegistrar_;
    std::unique_ptr<auth::FirebaseAuth> client_;
    std::unique_ptr<lumi::AppContext> context_;
    std::unique_ptr<engine::Navigator> navigator_;
};

// A value each box takes: a record of its type in a typed box, else a number.
lumi::store::Value probeFor(const lumi::store::Box& box) {
    // A typed box gets a record of its own type, and any other box gets the number 1.
    if (box.recordType() == lumi::kTestTypeId) {
        return lumi::store::Value(std::make_shared<lumi::Test>());
    }
    if (box.recordType() == lumi::syllabus::SyllabusProgress::kTypeId) {
        return lumi::store::Value(
            std::make_shared<lumi::syllabus::SyllabusProgress>("probe", true, 1, false));
    }
    if (box.recordType() == lumi::mains::PYQModel::kTypeId) {
        return lumi::store::Value(std::make_shared<lumi::mains::PYQModel>(
            "Agriculture", 2019, "Q?", std::nullopt, "probe", std::nullopt));
    }
    if (box.recordType() == lumi::TestResult::kTypeId) {
        return lumi::store::Value(std::make_shared<lumi::TestResult>(
            "probe", "PYQ", "Probe", lumi::TestResult::Options{}, "synced"));
    }
    if (box.recordType() == lumi::ProcessedTestResult::kTypeId) {
        return lumi::store::Value(std::make_shared<lumi::ProcessedTestResult>(
            "probe", QDateTime::currentDateTime(), 0, 0, 0, "PYQ", "Unknown", "Probe"));
    }
    return lumi::store::Value(1);
}

// Puts one entry into every box, the settings with the light theme among them.
void fillStore() {
    for (const char* name : lumi::kUserSwitchWipeOrder) {
        lumi::store::Box& box = Store::instance().box(name);
        // Each put is awaited, so every entry is stored before the test goes on.
        lumi_test::waitFor(box.put("probe", probeFor(box)));
    }
    auto& settings = Store::instance().box(lumi::kSettingsBoxName);
    // The light theme is stored so that the tests can see sign-out switch the screen to dark.
    lumi_test::waitFor(settings.put(lumi::settings_key::isDarkMode, false));
    lumi_test::waitFor(settings.put(lumi::settings_key::userId, "4567890"));
    lumi_test::waitFor(settings.put(lumi::settings_key::hasCompletedOnboarding, true));
}

// Sign-out through lumi::signOut must leave only isDarkMode, set to true, in the settings box and
// every other box empty.
TEST_F(AccountTest, SignOutEmptiesTheStoreAndTurnsTheScreenDark) {
    ASSERT_TRUE(signIn());
    fillStore();
    HomeScreen* home = showHome(false);
    ASSERT_TRUE(home->user());

    EXPECT_EQ(await(lumi::signOut(*home)), "");
    EXPECT_EQ(client_->currentUser(), std::nullopt);
    // The screen's user changes through the auth state subscription, so the test waits for it
    // rather than checking at once.
    ASSERT_TRUE(waitUntil([&] { return !home->user(); }));
    EXPECT_TRUE(home->isDarkMode());
    spinFor(50);  // the dark default is stored without waiting
    auto keys = storeKeys();
    // Of the settings filled in by fillStore, only the theme key survives, now holding the dark
    // value.
    EXPECT_EQ(keys[lumi::kSettingsBoxName], QStringList{"isDarkMode"});
    EXPECT_TRUE(lumi::settings::isDarkMode(Store::instance().box(lumi::kSettingsBoxName)));
    keys.erase(lumi::kSettingsBoxName);
    for (const auto& [name, list] : keys) {
        EXPECT_TRUE(list.isEmpty()) << name.toStdString();
    }
    // The signed-out look: the sign-in icon is back in the app bar.
    EXPECT_TRUE(home->findChild<QWidget*>("signInAction")->isVisible());
}

// Account actions are installed on the shell first so that the drawer's Logout entry is wired to
// them.
TEST_F(AccountTest, TheDrawersLogoutEntrySignsOut) {
    lumi::installAccountActions(context_->shell);
    ASSERT_TRUE(signIn());
    fillStore();
    HomeScreen* home = showHome(false);
    home->openDrawer();
    auto* logout = home->drawer()->findChild<QPushButton*>("drawer:Logout");
    ASSERT_NE(logout, nullptr);
    ASSERT_TRUE(logout->isVisible());
    QTest::mouseClick(logout, Qt::LeftButton);

    // Both the client and the screen must lose the user; the screen follows through its
    // subscription.
    ASSERT_TRUE(waitUntil([&] { return !client_->currentUser() && !home->user(); }));
    // The wipe is still running after the user is gone, so the test waits for one box,
    // testResults, to empty.
    ASSERT_TRUE(waitUntil([&] { return storeKeys()["testResults"].isEmpty(); }));
    EXPECT_TRUE(home->isDarkMode());
    // The drawer, still open, shows the signed-out entries.
    EXPECT_TRUE(home->drawer()->isOpen());
    EXPECT_FALSE(logout->isVisible());
    EXPECT_TRUE(home->drawer()->findChild<QPushButton*>("drawer:Login")->isVisible());
}

// The sign-out task is held rather than awaited, and the screen is destroyed while it runs; the
// wipe must still complete.
TEST_F(AccountTest, SignOutFinishesTheWipeWhenTheScreenGoesMeanwhile) {
    ASSERT_TRUE(signIn());
    fillStore();
    HomeScreen* home = showHome(false);
    auto signingOut = failureOf(lumi::signOut(*home));
    // As the root does when it sees the sign-out: the home screen gives way at once.
    navigator_.reset();
    // The sign-out task is awaited only now, after the screen is gone.
    EXPECT_EQ(lumi_test::waitFor(std::move(signingOut)).toStdString(), "");
    spinFor(50);
    auto keys = storeKeys();
    EXPECT_EQ(keys[lumi::kSettingsBoxName], QStringList{"isDarkMode"});
    keys.erase(lumi::kSettingsBoxName);
    for (const auto& [name, list] : keys) {
        EXPECT_TRUE(list.isEmpty()) << name.toStdString();
    }
}

// A failing sign-out must leave the theme, the store and the signed-in client as they were.
TEST_F(AccountTest, AFailedSignOutClearsNothing) {
    ASSERT_TRUE(signIn());
    fillStore();
    HomeScreen* home = showHome(false);
    // A client whose engine has no Firebase plugin: its sign-out fails on the channel.
    engine::BinaryMessenger bare;
    auth::FirebaseAuth unplugged(&bare);
    // Only the sign-out slot is swapped, so the rest of accountAuth still uses the real client.
    lumi::accountAuth().signOut = [&unplugged] { return unplugged.signOut(); };
    // A non-empty failure text means lumi::signOut reported the channel error.
    EXPECT_NE(await(lumi::signOut(*home)), "");
    EXPECT_FALSE(home->isDarkMode());
    for (const auto& [name, list] : storeKeys()) {
        // Every box still holds the probe entry that fillStore put in.
        EXPECT_TRUE(list.contains("probe")) << name.toStdString();
    }
    EXPECT_TRUE(client_->currentUser());
    // Shut down before bare and unplugged go out of scope.
    bare.shutdown();
}

// Registration posts uid, name and e-mail to /add_user.php only when the user has a display name;
// the server's answer never fails the call.
TEST_F(AccountTest, RegistrationNeedsUidNameAndAnEmail) {
    struct Case {
        const char* what;
        // Holds only the fields to change; localId is added per case.
        QJsonObject profileChange;  // applied at the identity service before the refresh
        int status;                 // what /add_user.php answers
        // Whether exactly one request must reach /add_user.php.
        bool sent;
        const char* email;
    };
    const Case cases[] = {
        {"full profile", {}, 200, true, "asha.rao@example.com"},
        {"no display name", {{"displayName", ""}}, 200, false, ""},
        {"no own e-mail: the provider's", {{"email", ""}}, 200, true, "asha.rao@example.com"},
        {"server failure is absorbed", {}, 500, true, "asha.rao@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the server, so received requests and faults start over.
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(signIn());
        const QString uid = QString::fromStdString(client_->currentUser()->uid);
        QJsonObject change = c.profileChange;
        // localId picks which service user the change applies to.
        change.insert("localId", uid);
        ASSERT_TRUE(control("user", change));
        if (c.status != 200) {
            ASSERT_TRUE(server_.setFault("/add_user.php", {{"status", c.status}}));
        }
        HomeScreen* home = showHome(false);
        // The refresh takes the changed profile into the screen, as the chores run them.
        ASSERT_EQ(await(lumi::_updateUser(*home)), "");
        // The screen's user has an e-mail exactly when the case left the service's e-mail alone.
        ASSERT_EQ(home->user()->email.has_value(), !c.profileChange.contains("email"));
        // Succeeds even when the server answers 500, as the "server failure is absorbed" case
        // requires.
        EXPECT_EQ(await(lumi::sendDataToServer(*home)), "");

        const QJsonArray received = server_.received("/add_user.php");
        // In the "no display name" case nothing is sent at all.
        ASSERT_EQ(received.size(), c.sent ? 1 : 0);
        if (c.sent) {
            const QJsonObject request = received.first().toObject();
            EXPECT_EQ(request.value("method").toString(), "POST");
            // The members in their order, as text.
            EXPECT_EQ(request.value("body").toString(),
                      QStringLiteral("{\"uid\":\"%1\",\"name\":\"Asha Rao\",\"email\":\"%2\"}")
                          .arg(uid, QString::fromUtf8(c.email)));
            QMap<QString, QString> headers;
            for (const auto& pair : request.value("headers").toArray()) {
                // Header names are lower-cased so that the lookups below match regardless of how
                // they were sent.
                headers[pair[0].toString().toLower()] = pair[1].toString();
            }
            EXPECT_EQ(headers.value("x-app-token"),
                      QString::fromStdString(build_settings::current().appKey));
            EXPECT_EQ(headers.value("content-type"), "application/json; charset=utf-8");
        }
        // Signed out so that the next case starts without a user.
        ASSERT_EQ(await(client_->signOut()), "");
    }
}

// registrationBody escapes JSON specials: the quote in u"1 becomes \" and the lone backslash
// becomes \\.
TEST_F(AccountTest, RegistrationBodyEscapesItsTexts) {
    auth::User user;
    user.uid = "u\"1";
    user.displayName = "Asha \\ Rao";
    user.email = "a@x.in";
    EXPECT_EQ(lumi::registrationBody(user),
              R"({"uid":"u\"1","name":"Asha \\ Rao","email":"a@x.in"})");
}

// Each case reopens the deletion dialog, answers it, and checks whether it closed and how many
// service users remain.
TEST_F(AccountTest, DeletionDialogAnswers) {
    struct Case {
        const char* what;
        bool signedIn;
        // 600 in the refused case is well past that limit.
        int signedInSecondsAgo;  // the service refuses a deletion after 5 minutes
        const char* answer;      // a button, or "outside" for a tap beside the card
        bool closes;
        // In the last case the server was just reset and nobody signed in, which is why 0 users
        // remain.
        int usersAfter;
    };
    const Case cases[] = {
        {"cancel keeps the account", true, 0, "Cancel", true, 1},
        {"a tap outside is cancel", true, 0, "outside", true, 1},
        {"delete removes the account", true, 0, "Delete", true, 0},
        {"a refused deletion keeps the dialog", true, 600, "Delete", false, 1},
        {"delete with nobody signed in only closes", false, 0, "Delete", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server_.reset());
        // The store is filled in every case so that a deletion can be shown to keep it.
        fillStore();
        if (c.signedIn) {
            ASSERT_TRUE(signIn());
        }
        if (c.signedInSecondsAgo) {
            ASSERT_TRUE(
                control("user", {{"localId", QString::fromStdString(client_->currentUser()->uid)},
                                 {"signedInSecondsAgo", c.signedInSecondsAgo}}));
        }
        HomeScreen* home = showHome(false);
        EXPECT_EQ(await(lumi::deleteAccount(*home)), "");  // completes before any answer
        QPointer<ScreenDialog> dialog = openDialog(home);
        ASSERT_TRUE(dialog);
        if (QString(c.answer) == "outside") {
            // A click at (5, 5) of the dialog lands beside the card.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            tap(dialog, c.answer);
        }
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return closed(dialog); }));
        } else {
            // A refused deletion must not close the dialog, so the test gives it time and then
            // cancels by hand.
            spinFor(300);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            tap(dialog, "Cancel");
            EXPECT_TRUE(waitUntil([&] { return closed(dialog); }));
        }
        EXPECT_EQ(serviceUsers(), c.usersAfter);
        // After a real deletion the screen turns to the signed-out look, but the store is not
        // wiped, unlike sign-out.
        if (c.signedIn && c.usersAfter == 0) {
            // The screen turns to the signed-out look; the store keeps everything.
            EXPECT_TRUE(waitUntil([&] { return !home->user(); }));
            for (const auto& [name, list] : storeKeys()) {
                EXPECT_TRUE(list.contains("probe")) << name.toStdString();
            }
        }
        // Cases that kept the account sign out here, so that the next case starts clean.
        if (client_->currentUser()) {
            ASSERT_EQ(await(client_->signOut()), "");
        }
    }
}

// checkForUpdates fetches /Winupdate.txt and shows the dialog only when the served text reads as a
// newer version than the build's.
TEST_F(AccountTest, UpdateDialogFollowsTheServersVersion) {
    struct Case {
        const char* served;  // the server adds a line break
        int status;
        bool dialog;
    };
    // The running version is the build's "1.0.4+1", read as 1.0.4.
    const Case cases[] = {
        {"1.0.5", 200, true},       {"1.0.4", 200, false},
        {"1.0.3", 200, false},      {"1.1", 200, true},
        {"1.0.4.9", 200, false},    {"2.0.0-beta", 200, true},
        {"1.0.5-beta", 200, false}, {"  1.0.5 \t", 200, true},
        {"1.0.5", 404, false},      {"not a version", 200, false},
    };
    // One screen serves every case; each dialog is closed before the next case runs.
    HomeScreen* home = showHome(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.served) + " / " + std::to_string(c.status));
        ASSERT_TRUE(server_.reset());
        // The server appends a line break to the version, so the parser must also cope with
        // trailing whitespace.
        ASSERT_TRUE(server_.setVersion(QString::fromUtf8(c.served)));
        if (c.status != 200) {
            ASSERT_TRUE(server_.setFault("/Winupdate.txt", {{"status", c.status}}));
        }
        EXPECT_EQ(await(lumi::checkForUpdates(*home)), "");
        QPointer<ScreenDialog> dialog = openDialog(home);
        EXPECT_EQ(bool(dialog), c.dialog);
        if (dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Update Available");
            tap(dialog, "Skip");
            EXPECT_TRUE(waitUntil([&] { return closed(dialog); }));
        }
        // Exactly one fetch per case, including the 404 case that shows nothing.
        EXPECT_EQ(server_.received("/Winupdate.txt").size(), 1);
    }
}

TEST_F(AccountTest, UpdateDialogTakesTheStoredTheme) {
    ASSERT_TRUE(server_.setVersion("1.0.5"));
    auto& settings = Store::instance().box(lumi::kSettingsBoxName);
    struct Case {
        std::optional<bool> stored;
        bool dark;
    };
    // The home screen's own flag does not decide; the store does, false when absent.
    HomeScreen* home = showHome(true);
    for (const Case c : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.stored ? (*c.stored ? "true" : "false") : "absent");
        // Cleared each time, so the absent case really has no stored theme.
        lumi_test::waitFor(settings.clear());
        if (c.stored) {
            lumi_test::waitFor(settings.put(lumi::settings_key::isDarkMode, *c.stored));
        }
        EXPECT_EQ(await(lumi::checkForUpdates(*home)), "");
        QPointer<ScreenDialog> dialog = openDialog(home);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->property("lumiDark").toBool(), c.dark);
        // A tap beside the card closes the dialog.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(waitUntil([&] { return closed(dialog); }));
    }
}

// A reply arriving after the screen is gone must not open a dialog anywhere in the application.
TEST_F(AccountTest, NoDialogOnceTheScreenIsGone) {
    ASSERT_TRUE(server_.setVersion("1.0.5"));
    // The reply is held back by 300, so the screen goes while the request is still open.
    ASSERT_TRUE(server_.setFault("/Winupdate.txt", {{"delayMs", 300}}));
    HomeScreen* home = showHome(false);
    auto check = failureOf(lumi::checkForUpdates(*home));
    navigator_.reset();  // the screen goes while the reply is on its way
    EXPECT_EQ(lumi_test::waitFor(std::move(check)).toStdString(), "");
    // Checks every widget in the application, not just the children of the deleted screen.
    for (QWidget* w : QApplication::allWidgets()) {
        EXPECT_EQ(qobject_cast<ScreenDialog*>(w), nullptr);
    }
}

}  // namespace
