/*
 * Runs the authentication service against the local test server, covering session persistence,
 * token refresh, listener order, deletion, failures and shutdown. Service calls complete through
 * callbacks, which await turns into a blocking wait with a time limit. Every service instance in a
 * test shares one credential store and the "[DEFAULT]" app name, so a new instance sees whatever
 * an earlier one persisted. EventLog records what the auth state and ID token listeners report, in
 * order, to check the sequences the service emits.
 */
#include "auth/auth_service.h"

#include <QFile>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "auth/user_store.h"
#include "auth_test_support.h"
#include "test_wait.h"

namespace {

using auth::AuthService;
using auth::ErrorCode;

// Waits for a completion that arrives on the service's worker.
template <typename T>
T await(std::function<void(std::function<void(T)>)> start) {
    // Shared with the completion, which may still come after a wait that timed out.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // The completion owns a copy of the promise, so a completion that arrives after a timed-out
    // wait still has a live promise to set.
    start([promise](T r) { promise->set_value(std::move(r)); });
    if (future.wait_for(lumi_test::kWaitLimit) != std::future_status::ready) {
        ADD_FAILURE() << "the service did not answer in time";
        // Throwing ends the test, since a template returning T cannot use ASSERT.
        throw lumi_test::WaitTimedOut();
    }
    return future.get();
}

// What the listeners saw, in order: "A:<uid or ->" for auth state, "T:..." for ID token.
class EventLog {
  public:
    // Each event is the kind letter, a colon and the uid, or "-" when nobody is signed in.
    AuthService::Listener listener(char kind) {
        return [this, kind](const std::optional<auth::User>& user) {
            // The mutex guards events_, so recording and events() may run on different threads.
            std::lock_guard lock(mutex_);
            events_.push_back(std::string(1, kind) + ":" + (user ? user->uid : "-"));
        };
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class AuthServiceTest : public authtest::ServerTest {
  protected:
    // All instances share store_ and the app name, which is what lets a fresh instance restore an
    // earlier sign-in.
    std::unique_ptr<AuthService> makeService() {
        AuthService::Options o;
        o.appName = "[DEFAULT]";
        o.endpoints = endpoints();
        o.store = store_;
        return std::make_unique<AuthService>(std::move(o));
    }

    auth::Result<auth::User> signIn(AuthService& service) {
        auth::GoogleCredential c;
        c.idToken = authtest::googleIdToken();
        return await<auth::Result<auth::User>>(
            [&](auto done) { service.signInWithCredential(c, done); });
    }
    auth::Result<auth::User> reload(AuthService& s) {
        return await<auth::Result<auth::User>>([&](auto done) { s.reload(done); });
    }
    auth::Result<auth::Done> signOut(AuthService& s) {
        return await<auth::Result<auth::Done>>([&](auto done) { s.signOut(done); });
    }
    auth::Result<auth::Done> remove(AuthService& s) {
        return await<auth::Result<auth::Done>>([&](auto done) { s.deleteUser(done); });
    }

    // Reads the persisted session straight from the store, bypassing the service.
    std::optional<auth::Session> stored() { return auth::restoreSession(*store_, "[DEFAULT]"); }

    std::shared_ptr<auth::UserStore> store_ = auth::makeCredentialStore();
};

TEST_F(AuthServiceTest, AFreshInstanceRestoresTheSignedInUser) {
    auto first = makeService();
    const auto user = signIn(*first);
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(first->currentUser(), user.value());
    // The first instance is destroyed, so only what was persisted can carry the user over.
    first.reset();

    auto second = makeService();
    EXPECT_EQ(second->currentUser(), user.value());
    // The restored session is usable: its tokens reach the service.
    EXPECT_TRUE(reload(*second).ok());

    ASSERT_TRUE(signOut(*second).ok());
    EXPECT_EQ(second->currentUser(), std::nullopt);
    // Sign-out deletes the user file itself, not just its contents.
    EXPECT_FALSE(std::filesystem::exists(auth::userFilePath("[DEFAULT]")));
    EXPECT_EQ(makeService()->currentUser(), std::nullopt);
}

TEST_F(AuthServiceTest, StoredPiecesHoldNoReadableToken) {
    auto service = makeService();
    ASSERT_TRUE(signIn(*service).ok());
    const auto session = stored();
    ASSERT_TRUE(session);
    QFile file(QString::fromStdString(auth::userFilePath("[DEFAULT]").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The file must not be readable by group or others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const auto pieces = store_->load("[DEFAULT]");
    ASSERT_TRUE(pieces);
    for (const std::string& secret : {session->idToken, session->refreshToken}) {
        EXPECT_FALSE(raw.contains(QByteArray::fromStdString(secret)));
        // Nor its base64 form, at any alignment.
        for (int shift = 0; shift < 3; ++shift) {
            const auto b64 = QByteArray::fromStdString(std::string(shift, 'x') + secret)
                                 .toBase64()
                                 .mid(shift * 2, 16);
            EXPECT_FALSE(raw.contains(b64));
        }
    }
    // The profile's e-mail address must not appear in clear text either.
    EXPECT_FALSE(raw.contains("asha.rao@example.com"));
}

TEST_F(AuthServiceTest, DamagedOrForeignStoreRestoresNobody) {
    {
        auto service = makeService();
        ASSERT_TRUE(signIn(*service).ok());
    }
    const auto path = QString::fromStdString(auth::userFilePath("[DEFAULT]").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Flips one bit in the middle of the file, which must be enough to stop the restore.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_EQ(makeService()->currentUser(), std::nullopt);

    // Another user's data protection key cannot open it either.
    {
        auto service = makeService();
        ASSERT_TRUE(signIn(*service).ok());
    }
    ::setenv("XDG_CONFIG_HOME", (home_.path() + "/other-config").toUtf8().constData(), 1);
    EXPECT_EQ(makeService()->currentUser(), std::nullopt);
}

TEST_F(AuthServiceTest, ANearExpiryTokenIsRefreshedBeforeLookup) {
    // A 60-second lifetime leaves the token close enough to expiry that reload refreshes it first.
    ASSERT_TRUE(control("settings", {{"tokenLifetimeSeconds", 60}}));
    auto service = makeService();
    EventLog log;
    service->addIdTokenListener(log.listener('T'));
    ASSERT_TRUE(signIn(*service).ok());
    const auto before = stored();
    ASSERT_TRUE(before);

    ASSERT_TRUE(reload(*service).ok());
    const auto after = stored();
    ASSERT_TRUE(after);
    EXPECT_NE(after->idToken, before->idToken);

    const auto refreshes = server_.received("/securetoken/v1/token");
    ASSERT_EQ(refreshes.size(), 1);
    // The refresh request carries the old refresh token, percent-encoded as a form value.
    EXPECT_TRUE(refreshes[0]["body"].toString().contains(
        QUrl::toPercentEncoding(QString::fromStdString(before->refreshToken))));
    const auto lookups = server_.received("/identitytoolkit/v1/accounts:lookup");
    ASSERT_EQ(lookups.size(), 1);
    // The lookup uses the token from the refresh, not the one from sign-in.
    EXPECT_TRUE(lookups[0]["body"].toString().contains(QString::fromStdString(after->idToken)));

    const std::string uid = before->user.uid;
    // "T:-" is the initial report when the listener is added, followed by one event for sign-in
    // and one for the refresh.
    EXPECT_EQ(log.events(), (std::vector<std::string>{"T:-", "T:" + uid, "T:" + uid}));
}

TEST_F(AuthServiceTest, AFreshTokenIsNotRefreshed) {
    auto service = makeService();
    ASSERT_TRUE(signIn(*service).ok());
    ASSERT_TRUE(reload(*service).ok());
    // With the default lifetime, reload goes straight to the lookup.
    EXPECT_TRUE(server_.received("/securetoken/v1/token").isEmpty());
}

TEST_F(AuthServiceTest, ListenersSeeListenSignInReloadSignOutInOrder) {
    auto service = makeService();
    EventLog log;
    service->addAuthStateListener(log.listener('A'));
    service->addIdTokenListener(log.listener('T'));
    const auto user = signIn(*service);
    ASSERT_TRUE(user.ok());
    ASSERT_TRUE(control("user", {{"localId", QString::fromStdString(user.value().uid)},
                                 {"displayName", "Asha R."}}));
    const auto reloaded = reload(*service);
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded.value().displayName, "Asha R.");
    EXPECT_EQ(service->currentUser()->displayName, "Asha R.");
    ASSERT_TRUE(signOut(*service).ok());
    ASSERT_TRUE(signOut(*service).ok());  // nobody left: no further events
    const std::string u = user.value().uid;
    // Each listener reports "-" when it is added, then the user on sign-in, then "-" on the first
    // sign-out; the reload with a new name adds no event.
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"A:-", "T:-", "A:" + u, "T:" + u, "A:-", "T:-"}));
}

TEST_F(AuthServiceTest, DeletionSignsOutAndRemovesTheAccount) {
    auto service = makeService();
    EventLog log;
    service->addAuthStateListener(log.listener('A'));
    const auto user = signIn(*service);
    ASSERT_TRUE(user.ok());
    ASSERT_TRUE(remove(*service).ok());
    EXPECT_EQ(service->currentUser(), std::nullopt);
    EXPECT_TRUE(users().isEmpty());
    EXPECT_EQ(log.events(), (std::vector<std::string>{"A:-", "A:" + user.value().uid, "A:-"}));
    EXPECT_EQ(makeService()->currentUser(), std::nullopt);
    // With nobody left, a second deletion fails with NoCurrentUser instead of calling the server.
    EXPECT_EQ(remove(*service).error().code, ErrorCode::NoCurrentUser);
}

TEST_F(AuthServiceTest, FailuresKeepOrEndTheSessionAsTheyShould) {
    auto service = makeService();
    const auto user = signIn(*service);
    ASSERT_TRUE(user.ok());
    const QString uid = QString::fromStdString(user.value().uid);

    // An old sign-in cannot delete, and the user stays.
    ASSERT_TRUE(control("user", {{"localId", uid}, {"signedInSecondsAgo", 3600}}));
    EXPECT_EQ(remove(*service).error().code, ErrorCode::RequiresRecentLogin);
    EXPECT_TRUE(service->currentUser());

    // The service being away leaves the user signed in.
    server_.setFault("/identitytoolkit/v1/accounts:lookup", {{"cut", true}});
    EXPECT_EQ(reload(*service).error().code, ErrorCode::NetworkRequestFailed);
    EXPECT_TRUE(service->currentUser());
    // Resetting the server clears the fault, and the next part signs in again on a fresh instance.
    server_.reset();

    // A disabled account is signed out.
    auto fresh = makeService();
    const auto again = signIn(*fresh);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(control(
        "user", {{"localId", QString::fromStdString(again.value().uid)}, {"disabled", true}}));
    EXPECT_EQ(reload(*fresh).error().code, ErrorCode::UserDisabled);
    // Unlike a network failure, a disabled account ends the session and removes the persisted one
    // too.
    EXPECT_EQ(fresh->currentUser(), std::nullopt);
    EXPECT_EQ(makeService()->currentUser(), std::nullopt);
}

TEST_F(AuthServiceTest, ShutdownDropsQueuedCallsAndAbortsTheOneInFlight) {
    // The 1500 delay keeps the first sign-in waiting on the server while the other two are still
    // queued.
    ASSERT_TRUE(
        server_.setFault("/identitytoolkit/v1/accounts:signInWithIdp", {{"delayMs", 1500}}));
    auto service = makeService();
    std::atomic<int> completions{0};
    auth::GoogleCredential c;
    c.idToken = authtest::googleIdToken();
    for (int i = 0; i < 3; ++i) {
        service->signInWithCredential(c, [&](auth::Result<auth::User>) { ++completions; });
    }
    // Until the first has reached the server and waits there for its answer.
    while (server_.received("/identitytoolkit/v1/accounts:signInWithIdp").isEmpty()) {
        std::this_thread::yield();
    }
    service->shutdown();
    // Issued after shutdown; its completion must not count either.
    service->signOut([&](auth::Result<auth::Done>) { ++completions; });
    // Destroying the service must not run any of the completions that were dropped.
    service.reset();
    // The aborted call reports a network failure at most; the queued ones never run.
    EXPECT_LE(completions.load(), 1);
}

}  // namespace
