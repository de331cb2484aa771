// The start-up sequence and the root over the real Firebase plugins and the application's
// client, against the local sign-in service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <QCoro/QCoroTask>

#include "app_context.h"
#include "auth/firebase_auth.h"
#include "auth/firebase_plugins.h"
#include "engine/binding.h"
#include "engine/plugin_registrar.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "settings_store.h"
#include "test_server.h"
#include "test_wait.h"

namespace {

using lumi::_MyAppState;
using Showing = _MyAppState::Showing;

// Pumps the Qt event loop in slices of up to 10 ms until the condition holds or about 10 seconds
// pass, then evaluates the condition once more, so a condition that turns true on the last slice
// still counts.
bool waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

// Turns a thrown std::exception into an empty optional and writes its message to *error, so a
// failing step shows up as an assertion with the reason instead of an exception escaping the test;
// other exception types are not caught.
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, QString* error) {
    try {
        T value = co_await std::move(task);
        co_return value;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// An ID token in JWT form whose claims the local sign-in service reads.
QString googleIdToken() {
    // Each JWT segment is compact JSON in base64url without trailing '=' padding, the form the
    // dot-separated token segments take.
    const auto part = [](const QJsonObject& o) {
        return QJsonDocument(o)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QJsonObject claims{{"iss", "https://accounts.google.com"},
                             {"sub", "108234567890"},
                             {"email", "asha.rao@example.com"},
                             {"email_verified", true}};
    // Joins the header, the claims and a fixed third segment with dots into the three-part
    // header.payload.signature shape.
    return QString::fromLatin1(part(QJsonObject{{"alg", "RS256"}}) + "." + part(claims) +
                               ".c2lnbmF0dXJl");
}

// Gives every test fresh data and config directories, a running local server that the build
// settings point at, and the two Firebase plugins registered on the engine's messenger before the
// root is connected to Firebase.
class FirebaseStartUp : public ::testing::Test {
  protected:
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime; the instance check keeps a second QApplication from being made when one already
    // exists.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "startup";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
        }
        // The start reads the PDF catalogue from the assets.
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    }

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        // The XDG variables are redirected before anything opens the store, so whatever is
        // resolved through them lands in the temporary directory and no earlier run's sign-in or
        // settings leak in.
        qputenv("XDG_DATA_HOME", temp_.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", temp_.filePath("config").toUtf8());
        ASSERT_TRUE(server_.ok());
        build_settings::overrideForTesting(server_.settings());

        // The host's two Firebase plugins on the messenger the application's client uses.
        engine::BinaryMessenger& messenger = engine::Binding::ensureInitialized().messenger();
        authRegistrar_ = std::make_unique<engine::PluginRegistrar>("auth", &messenger, nullptr);
        coreRegistrar_ = std::make_unique<engine::PluginRegistrar>("core", &messenger, nullptr);
        auth::registerFirebaseAuthPlugin(authRegistrar_.get());
        auth::registerFirebaseCorePlugin(coreRegistrar_.get());
        // Resets the root's auth state to its default before connecting again, so nothing from an
        // earlier test carries over.
        lumi::rootAuth() = {};
        lumi::connectRootToFirebase();
    }

    // temp_ is declared before server_ and the registrars, so it is destroyed after them.
    QTemporaryDir temp_;
    lumi::test::TestServer server_;
    std::unique_ptr<engine::PluginRegistrar> authRegistrar_;
    std::unique_ptr<engine::PluginRegistrar> coreRegistrar_;
};

TEST_F(FirebaseStartUp, TheRootFollowsSignInAndTheStoreRecordsTheShortUserId) {
    lumi::store::Store store;
    const QString home =
        QString::fromStdString(lumi::store::applicationSupportDirectory().string());
    lumi::AppContext context;
    const lumi::StartUpPlace place{store, lumi::SecureStorage::inApplicationSupport(), home,
                                   context};
    QString error;
    QCoro::Task<lumi::MyApp*> starting = lumi::startUp(place);
    std::optional<lumi::MyApp*> started = lumi_test::waitFor(capture(std::move(starting), &error));
    ASSERT_TRUE(started) << error.toStdString();
    std::unique_ptr<lumi::MyApp> app(*started);
    _MyAppState& root = *app->state();
    lumi::store::Box& settings = store.box(lumi::kSettingsBoxName);

    ASSERT_NE(auth::FirebaseAuth::instance(), nullptr);
    // With fresh directories nobody is signed in, so the root starts on onboarding and no user id
    // has been stored yet.
    ASSERT_TRUE(waitUntil([&] { return root.showing() == Showing::onboarding; }));
    EXPECT_FALSE(settings.contains(lumi::settings_key::userId));

    QCoro::Task<std::optional<auth::User>> signingIn =
        auth::FirebaseAuth::instance()->signInWithGoogleCredential(std::nullopt, googleIdToken());
    std::optional<std::optional<auth::User>> signedIn =
        lumi_test::waitFor(capture(std::move(signingIn), &error));
    // Both layers must be set: the outer optional is empty when the call threw, the inner one when
    // it finished without a user.
    ASSERT_TRUE(signedIn && *signedIn) << error.toStdString();
    const QString uid = QString::fromStdString((*signedIn)->uid);
    ASSERT_GE(uid.size(), 7);
    ASSERT_TRUE(waitUntil([&] { return settings.contains(lumi::settings_key::userId); }));
    // Only the last seven characters of the uid are stored; for example a uid "abcdefghij" is
    // recorded as "defghij".
    EXPECT_EQ(settings.get(lumi::settings_key::userId).toQString(), uid.right(7));

    root.completeOnboarding();
    ASSERT_TRUE(waitUntil([&] { return root.showing() == Showing::home; }));

    QCoro::Task<> signingOut = auth::FirebaseAuth::instance()->signOut();
    // signOut yields a Task<> with no value, so the lambda adapts it to Task<bool> because capture
    // needs a value to put in its optional.
    lumi_test::waitFor(capture(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(signingOut)),
        &error));
    ASSERT_TRUE(waitUntil([&] { return root.showing() == Showing::login; })) << error.toStdString();
    // Signing out moves the root to login but leaves the stored short id in place.
    EXPECT_EQ(settings.get(lumi::settings_key::userId).toQString(), uid.right(7));

    // The application is destroyed before the registrars, so the plugins outlive the application
    // built over them.
    app.reset();
    authRegistrar_.reset();
    coreRegistrar_.reset();
}

}  // namespace
