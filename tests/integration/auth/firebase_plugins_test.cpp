// The two plugins and the application's client over a real messenger, against the local
// sign-in service.
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QThread>

#include "auth/firebase_auth.h"
#include "auth/firebase_plugins.h"
#include "auth/user_store.h"
#include "auth_test_support.h"
#include "engine/plugin_registrar.h"
#include "test_wait.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// A dropped call never resumes its coroutine, so its frame is never freed: by design.
#define LUMI_ABANDONED_FRAMES __lsan::ScopedDisabler abandonedFrames
#else
#define LUMI_ABANDONED_FRAMES
#endif

namespace {

using auth::FirebaseAuth;
using auth::FirebaseAuthException;
using auth::User;

// One engine's messenger with the two plugins registered as the host does.
struct Engine {
    // Declared first, so it is built before the two registrars below, which receive its address as
    // they are constructed.
    engine::BinaryMessenger messenger;
    std::unique_ptr<engine::PluginRegistrar> authRegistrar =
        std::make_unique<engine::PluginRegistrar>("auth", &messenger, nullptr);
    std::unique_ptr<engine::PluginRegistrar> coreRegistrar =
        std::make_unique<engine::PluginRegistrar>("core", &messenger, nullptr);

    // Registers both plugins on the one messenger; every FirebaseAuth built on this Engine reaches
    // them only through that messenger.
    Engine() {
        auth::registerFirebaseAuthPlugin(authRegistrar.get());
        auth::registerFirebaseCorePlugin(coreRegistrar.get());
    }
    // Shuts the messenger down before either registrar goes, then frees the auth registrar before
    // the core one, which is the reverse of the order member destruction alone would use.
    ~Engine() {
        messenger.shutdown();
        authRegistrar.reset();
        coreRegistrar.reset();
    }
};

// Runs the event loop until the condition holds; the cap only keeps a broken run finite.
bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    // Each turn handles up to 20 ms of events, so a condition that only events can make true is
    // checked about every 20 ms until 10 000 ms have passed.
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Checks once more instead of trusting the loop's exit, so a condition that became true just
    // as time ran out still reports success.
    return condition();
}

// A call's outcome: the plugin's error code, or "" on success.
template <typename T>
struct Outcome {
    // Set only when the awaited task returned; code stays empty then, and it is the only field set
    // when a FirebaseAuthException was thrown.
    std::optional<T> value;
    QString code;
};

// Turns a FirebaseAuthException into Outcome::code, so tests compare codes instead of catching;
// any other exception still propagates out of the returned task.
template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        // Kept out of a braced initialiser: GCC 12 destroys such a co_await result early.
        T value = co_await task;
        outcome.value = std::move(value);
    } catch (const FirebaseAuthException& e) {
        outcome.code = e.code();
    }
    co_return outcome;
}

// The overload for tasks without a value: an empty QString means success and anything else is the
// thrown code, which is why tests compare it with QString().
QCoro::Task<QString> capture(QCoro::Task<> task) {
    try {
        co_await task;
        co_return QString();
    } catch (const FirebaseAuthException& e) {
        co_return e.code();
    }
}

// What a subscriber saw: "<uid>" or "-" per delivery, and whether all came on the UI thread.
struct Seen {
    QStringList users;
    bool onUiThread = true;

    // The callback keeps a pointer to this Seen, so the Seen must outlive every delivery to it.
    FirebaseAuth::UserCallback callback() {
        return [this](const std::optional<User>& user) {
            users << (user ? QString::fromStdString(user->uid) : QStringLiteral("-"));
            // Latches: a single delivery off the application's thread leaves it false for good.
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        };
    }
};

class FirebasePluginsTest : public authtest::ServerTest {
  protected:
    // The check is non-fatal, so the client is returned even when initialisation failed and the
    // test goes on to report later failures.
    std::unique_ptr<FirebaseAuth> initialised(Engine& engine) {
        auto client = std::make_unique<FirebaseAuth>(&engine.messenger);
        EXPECT_EQ(lumi_test::waitFor(capture(client->initializeApp())), QString());
        return client;
    }

    // Sends a fixed access token together with the ID token; by default the ID token is built from
    // the default account.
    Outcome<std::optional<User>> signIn(FirebaseAuth& client,
                                        const std::string& idToken = authtest::googleIdToken()) {
        return lumi_test::waitFor(capture(client.signInWithGoogleCredential(
            QStringLiteral("ya29.unused"), QString::fromStdString(idToken))));
    }
};

// Each subscription first delivers the current user, here none ("-"); sign-in adds the uid and
// sign-out adds another "-", so both lists reach three entries in that order.
TEST_F(FirebasePluginsTest, StreamsFollowListenSignInAndSignOut) {
    Engine engine;
    auto client = initialised(engine);
    EXPECT_EQ(FirebaseAuth::instance(), client.get());
    EXPECT_EQ(client->currentUser(), std::nullopt);
    Seen authState, idToken;
    client->authStateChanges(authState.callback());
    client->idTokenChanges(idToken.callback());
    // Waits for the initial delivery before signing in, so the first entry is always the
    // signed-out state.
    ASSERT_TRUE(
        waitUntil([&] { return authState.users.size() == 1 && idToken.users.size() == 1; }));
    Seen ended;
    client->authStateChanges(ended.callback())();  // ended at once: never delivered

    const auto result = signIn(*client);
    // value holds an optional user, so both the outer and the inner optional must be set; on
    // failure the plugin's code is printed.
    ASSERT_TRUE(result.value && *result.value) << result.code.toStdString();
    const User& user = **result.value;
    EXPECT_EQ(user.displayName, "Asha Rao");
    EXPECT_EQ(user.email, "asha.rao@example.com");
    EXPECT_EQ(user.photoUrl, "https://example.com/asha.png");
    EXPECT_EQ(auth::firstProviderEmail(user), "asha.rao@example.com");
    EXPECT_EQ(client->currentUser(), user);

    EXPECT_EQ(lumi_test::waitFor(capture(client->signOut())), QString());
    EXPECT_EQ(client->currentUser(), std::nullopt);
    ASSERT_TRUE(
        waitUntil([&] { return authState.users.size() == 3 && idToken.users.size() == 3; }));
    const QStringList expected{"-", QString::fromStdString(user.uid), "-"};
    EXPECT_EQ(authState.users, expected);
    EXPECT_EQ(idToken.users, expected);
    EXPECT_TRUE(authState.onUiThread);
    EXPECT_TRUE(idToken.onUiThread);
    EXPECT_TRUE(ended.users.isEmpty());

    // A late subscriber starts from the current user.
    Seen late;
    client->authStateChanges(late.callback());
    ASSERT_TRUE(waitUntil([&] { return !late.users.isEmpty(); }));
    EXPECT_EQ(late.users, QStringList{"-"});
}

// SetUp gives each test its own data folder, and all three engines here share it: the second finds
// the user the first kept, and its sign-out clears what the third would otherwise restore.
TEST_F(FirebasePluginsTest, AFreshEngineKnowsTheRestoredUserAtOnce) {
    QString uid;
    {
        Engine engine;
        auto client = initialised(engine);
        const auto result = signIn(*client);
        ASSERT_TRUE(result.value && *result.value);
        uid = QString::fromStdString((*result.value)->uid);
    }
    {
        Engine engine;
        auto client = initialised(engine);
        // Checked straight after initialisation with no waiting, so the restored user must already
        // be known when initializeApp completes.
        ASSERT_TRUE(client->currentUser());
        EXPECT_EQ(QString::fromStdString(client->currentUser()->uid), uid);
        EXPECT_EQ(client->currentUser()->displayName, "Asha Rao");
        EXPECT_EQ(lumi_test::waitFor(capture(client->signOut())), QString());
    }
    Engine engine;
    EXPECT_EQ(initialised(engine)->currentUser(), std::nullopt);
}

TEST_F(FirebasePluginsTest, ReloadRefreshAndDeletion) {
    // Set before sign-in so the session this test gets carries a 60-second token.
    ASSERT_TRUE(control("settings", {{"tokenLifetimeSeconds", 60}}));
    Engine engine;
    auto client = initialised(engine);
    Seen authState, idToken;
    client->authStateChanges(authState.callback());
    client->idTokenChanges(idToken.callback());
    const auto result = signIn(*client);
    ASSERT_TRUE(result.value && *result.value);
    const QString uid = QString::fromStdString((*result.value)->uid);
    // Changes the name on the service only; the client sees it after reload.
    ASSERT_TRUE(control("user", {{"localId", uid}, {"displayName", "Asha R."}}));

    EXPECT_EQ(lumi_test::waitFor(capture(client->reload())), QString());
    EXPECT_EQ(client->currentUser()->displayName, "Asha R.");
    // The short-lived token was refreshed first: one more ID-token event, no auth-state one.
    ASSERT_TRUE(waitUntil([&] { return idToken.users.size() == 3; }));
    // "-" from subscribing, the uid from sign-in, then the uid again from the refresh.
    EXPECT_EQ(idToken.users, (QStringList{"-", uid, uid}));
    EXPECT_EQ(authState.users, (QStringList{"-", uid}));

    EXPECT_EQ(lumi_test::waitFor(capture(client->deleteUser())), QString());
    EXPECT_EQ(client->currentUser(), std::nullopt);
    EXPECT_TRUE(users().isEmpty());
    // Deletion ends the session, so auth state gets a third entry, "-", after "-" and the uid.
    ASSERT_TRUE(waitUntil([&] { return authState.users.size() == 3; }));
    EXPECT_EQ(authState.users.last(), QStringLiteral("-"));
}

// The first three calls run while the server is up, so they fail with the service's own codes;
// only after stop() does the same sign-in fail at the network.
TEST_F(FirebasePluginsTest, FailuresCarryThePluginsCodes) {
    Engine engine;
    auto client = initialised(engine);
    EXPECT_EQ(signIn(*client, "not-a-token").code, QStringLiteral("invalid-credential"));
    EXPECT_EQ(lumi_test::waitFor(capture(client->reload())), QStringLiteral("no-current-user"));
    EXPECT_EQ(lumi_test::waitFor(capture(client->deleteUser())), QStringLiteral("no-current-user"));
    server_.stop();
    EXPECT_EQ(signIn(*client).code, QStringLiteral("network-request-failed"));

    // A client named "other" on the same messenger; no app of that name was initialised, so even
    // signOut reports no-app.
    FirebaseAuth other(&engine.messenger, QStringLiteral("other"));
    EXPECT_EQ(lumi_test::waitFor(capture(other.signOut())), QStringLiteral("no-app"));
}

TEST_F(FirebasePluginsTest, CallsAfterShutdownAreDropped) {
    // The 1 s delay keeps the sign-in outstanding during shutdown; waiting until the server has
    // received it makes sure the call left before shutdown.
    ASSERT_TRUE(
        server_.setFault("/identitytoolkit/v1/accounts:signInWithIdp", {{"delayMs", 1000}}));
    auto engine = std::make_unique<Engine>();
    auto client = initialised(*engine);
    bool answered = false;
    // Placed before both coroutines start, so leak checking stays off for the rest of the scope,
    // which covers their frames.
    LUMI_ABANDONED_FRAMES;
    auto inFlight = [&]() -> QCoro::Task<> {
        co_await capture(client->signInWithGoogleCredential(
            std::nullopt, QString::fromStdString(authtest::googleIdToken())));
        answered = true;
    }();
    ASSERT_TRUE(waitUntil(
        [&] { return !server_.received("/identitytoolkit/v1/accounts:signInWithIdp").isEmpty(); }));
    engine->messenger.shutdown();
    auto afterShutdown = [&]() -> QCoro::Task<> {
        co_await capture(client->signOut());
        answered = true;
    }();
    engine.reset();  // the plugins go while the sign-in is still out
    QCoreApplication::processEvents();
    // capture turns an error code into a normal result, so answered stays false only if neither
    // call completes at all, with or without an error.
    EXPECT_FALSE(answered);
}

TEST_F(FirebasePluginsTest, NothingPrintedCarriesATokenOrTheKey) {
    ::setenv("XDG_DATA_HOME", "/dev/null/unwritable", 1);  // the user cannot be kept: a line
    // Capture starts before any client exists, so output printed during initialisation is searched
    // too.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::string idToken = authtest::googleIdToken();
    {
        ASSERT_TRUE(control("settings", {{"tokenLifetimeSeconds", 60}}));
        Engine engine;
        auto client = initialised(engine);
        // Results are ignored: these calls only need to run so that what they print can be
        // searched.
        signIn(*client, idToken);
        lumi_test::waitFor(capture(client->reload()));
        signIn(*client, "bad.token.value");
        server_.setFault("/identitytoolkit/v1/accounts:lookup", {{"cut", true}});
        lumi_test::waitFor(capture(client->reload()));
        lumi_test::waitFor(capture(client->signOut()));
    }
    const std::string printed =
        testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("could not be kept"), std::string::npos) << printed;
    // Beyond the API key, both ID tokens and the access token's prefix, the tokens the client
    // actually sent are added below.
    QStringList secrets{QString::fromStdString(build_settings::current().firebaseApiKey),
                        QString::fromStdString(idToken), "bad.token.value", "ya29"};
    for (const auto& request : server_.received("/securetoken/v1/token")) {
        // section(…, 1) keeps everything after the first refresh_token=, which is the refresh
        // token as sent in the form body.
        secrets << request.toObject()["body"].toString().section("refresh_token=", 1);
    }
    for (const auto& request : server_.received("/identitytoolkit/v1/accounts:lookup")) {
        secrets << QJsonDocument::fromJson(
                       request.toObject()["body"].toString().toUtf8())["idToken"]
                       .toString();
    }
    for (const auto& secret : secrets) {
        // An empty string is found at position 0 of any text, so it would always fail the check.
        if (secret.isEmpty())
            continue;
        EXPECT_EQ(printed.find(secret.toStdString()), std::string::npos);
    }
}

}  // namespace

// Created before the tests run: waitUntil processes this application's events and Seen compares
// against its thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
