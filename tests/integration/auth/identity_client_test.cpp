/*
 * Drives IdentityClient's calls, which return their result directly: Google sign-in, lookup, token
 * refresh and account deletion, run against the local sign-in service that ServerTest starts. The
 * tests also check how each failure maps to an ErrorCode. Every test builds fresh clients from
 * endpoints(), which carries 2 s limits. control() changes users and settings on the service,
 * setFault() replaces an answer, and received() shows what the client actually sent. Service
 * errors are provoked the way the service makes them, while dead ports, silent listeners, and
 * slow, cut or oversized answers must all come back as NetworkRequestFailed.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth/identity_client.h"
#include "auth_test_support.h"

namespace {

using auth::ErrorCode;
using auth::IdentityClient;

class IdentityClientTest : public authtest::ServerTest {
  protected:
    // A new client per call, so a test that edits its own copy of endpoints() leaves every other
    // client untouched.
    IdentityClient client() const { return IdentityClient(endpoints()); }

    // On failure the error's name goes into the test output and a default Session comes back, so
    // the caller's checks fail instead of calling value() on a failed result.
    auth::Session signIn(const authtest::GoogleAccount& account = {}) {
        auth::GoogleCredential credential;
        credential.idToken = authtest::googleIdToken(account);
        auto result = client().signInWithIdp(credential);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().codeName());
        return result.ok() ? result.value() : auth::Session{};
    }
};

TEST_F(IdentityClientTest, SignInReturnsTheProfileAndTokens) {
    // Taken before the call, so the expiry check below proves at least 3600 s of lifetime counted
    // from before the request.
    const auto before = IdentityClient::nowMs();
    const auth::Session s = signIn();
    EXPECT_EQ(s.user.uid.size(), 28u);
    EXPECT_EQ(s.user.email, "asha.rao@example.com");
    EXPECT_EQ(s.user.displayName, "Asha Rao");
    EXPECT_EQ(s.user.photoUrl, "https://example.com/asha.png");
    ASSERT_EQ(s.user.providers.size(), 1u);
    EXPECT_EQ(s.user.providers[0].providerId, "google.com");
    EXPECT_EQ(s.user.providers[0].uid, "108234567890");
    EXPECT_EQ(s.user.providers[0].email, "asha.rao@example.com");
    EXPECT_FALSE(s.idToken.empty());
    EXPECT_FALSE(s.refreshToken.empty());
    EXPECT_GE(s.expiresAtMs, before + 3600 * 1000);

    // The same Google account signs in to the same user again.
    EXPECT_EQ(signIn().user.uid, s.user.uid);

    // The request went out as the service expects it, asking for a compressed answer.
    const auto sent = server_.received("/identitytoolkit/v1/accounts:signInWithIdp");
    // Two records, the first sign-in and the repeat above; only the first is inspected.
    ASSERT_EQ(sent.size(), 2);
    const auto request = sent[0].toObject();
    EXPECT_EQ(request["query"].toString(), "key=dev-api-key");
    const auto body = QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
    EXPECT_TRUE(body["returnSecureToken"].toBool());
    EXPECT_TRUE(body["postBody"].toString().contains("providerId=google.com"));
    // Headers are recorded as [name, value] pairs; names compare case-insensitively, as in HTTP,
    // and a later match overrides an earlier one.
    bool gzip = false;
    for (const auto& h : request["headers"].toArray()) {
        if (h[0].toString().compare("Accept-Encoding", Qt::CaseInsensitive) == 0) {
            gzip = h[1].toString().contains("gzip");
        }
    }
    EXPECT_TRUE(gzip);
}

TEST_F(IdentityClientTest, SignInWithAnAccessTokenAlone) {
    // Registers the access token with the service first; an unregistered access token fails as
    // InvalidCredential, as the error cases show.
    ASSERT_TRUE(control("google-account", {{"accessToken", "ya29.local-access"},
                                           {"sub", "55501"},
                                           {"email", "b@example.com"},
                                           {"name", "Bina"}}));
    auth::GoogleCredential credential;
    credential.accessToken = "ya29.local-access";
    const auto result = client().signInWithIdp(credential);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().user.displayName, "Bina");
    // No picture was registered for this account, so none comes back.
    EXPECT_EQ(result.value().user.photoUrl, std::nullopt);
}

TEST_F(IdentityClientTest, LookupSeesAChangedProfileAndDeletionRemovesTheUser) {
    const auto s = signIn();
    ASSERT_TRUE(control(
        "user", {{"localId", QString::fromStdString(s.user.uid)}, {"displayName", "Asha R."}}));
    // The original ID token still works after the change on the service, and lookup returns the
    // updated name.
    const auto looked = client().lookup(s.idToken);
    ASSERT_TRUE(looked.ok());
    EXPECT_EQ(looked.value().displayName, "Asha R.");
    EXPECT_EQ(looked.value().providers.at(0).email, "asha.rao@example.com");

    ASSERT_TRUE(client().deleteAccount(s.idToken).ok());
    EXPECT_TRUE(users().isEmpty());
    // The same token after deletion: the service no longer knows the user.
    EXPECT_EQ(client().lookup(s.idToken).error().code, ErrorCode::UserNotFound);
}

TEST_F(IdentityClientTest, RefreshGivesNewTokens) {
    const auto s = signIn();
    const auto grant = client().refresh(s.refreshToken);
    ASSERT_TRUE(grant.ok());
    // Refresh must hand out a new ID token that the service accepts, not echo the old one.
    EXPECT_NE(grant.value().idToken, s.idToken);
    EXPECT_FALSE(grant.value().refreshToken.empty());
    EXPECT_TRUE(client().lookup(grant.value().idToken).ok());
    // The form body escapes what it must.
    const auto sent = server_.received("/securetoken/v1/token");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0]["body"].toString().startsWith("grant_type=refresh_token&refresh_token="));
}

// Every error answer of the services, produced the way the service produces it.
TEST_F(IdentityClientTest, ServiceErrorsMapToStableCodes) {
    // Each case builds its own failing call and returns the error it produced; the call runs only
    // inside the loop, after the server reset.
    struct Case {
        const char* what;
        std::function<auth::AuthError()> call;
        ErrorCode expected;
    };
    // Signs in with only an ID token, so one helper covers both the bad-token case and the
    // provider-off case.
    auto badToken = [this](const std::string& idToken) {
        auth::GoogleCredential c;
        c.idToken = idToken;
        return client().signInWithIdp(c).error();
    };
    const std::vector<Case> cases{
        {"credential that is not a token", [&] { return badToken("not-a-token"); },
         ErrorCode::InvalidCredential},
        {"unknown access token",
         [&] {
             auth::GoogleCredential c;
             c.accessToken = "ya29.unknown";
             return client().signInWithIdp(c).error();
         },
         ErrorCode::InvalidCredential},
        {"wrong API key",
         [&] {
             auto e = endpoints();
             e.apiKey = "wrong";
             auth::GoogleCredential c;
             c.idToken = authtest::googleIdToken();
             return IdentityClient(e).signInWithIdp(c).error();
         },
         ErrorCode::InvalidApiKey},
        {"unknown ID token", [&] { return client().lookup("x.y.z").error(); },
         ErrorCode::InvalidUserToken},
        {"unknown refresh token", [&] { return client().refresh("nope").error(); },
         ErrorCode::InvalidRefreshToken},
        {"disabled user",
         [&] {
             // Cases that need a user sign one in first, change it on the service, and then use
             // the old refresh token.
             const auto s = signIn();
             control("user", {{"localId", QString::fromStdString(s.user.uid)}, {"disabled", true}});
             return client().refresh(s.refreshToken).error();
         },
         ErrorCode::UserDisabled},
        {"revoked session",
         [&] {
             const auto s = signIn();
             control("user", {{"localId", QString::fromStdString(s.user.uid)}, {"revoke", true}});
             return client().refresh(s.refreshToken).error();
         },
         ErrorCode::UserTokenExpired},
        {"deleted user refreshing",
         [&] {
             const auto s = signIn();
             client().deleteAccount(s.idToken);
             return client().refresh(s.refreshToken).error();
         },
         ErrorCode::UserNotFound},
        {"deletion long after sign-in",
         [&] {
             const auto s = signIn();
             // Marks the sign-in as 3600 s old, which the service answers with RequiresRecentLogin
             // on deletion.
             control("user", {{"localId", QString::fromStdString(s.user.uid)},
                              {"signedInSecondsAgo", 3600}});
             return client().deleteAccount(s.idToken).error();
         },
         ErrorCode::RequiresRecentLogin},
        {"provider switched off",
         [&] {
             control("settings", {{"googleEnabled", false}});
             return badToken(authtest::googleIdToken());
         },
         ErrorCode::OperationNotAllowed},
    };
    for (const auto& c : cases) {
        // Reset before every case, so settings such as googleEnabled=false and changed users never
        // carry into the next case.
        server_.reset();
        // Compares names rather than enum values, so a mismatch prints readable codes.
        EXPECT_EQ(c.call().codeName(), auth::errorCodeName(c.expected)) << c.what;
    }
}

TEST_F(IdentityClientTest, UncompressedAndOverriddenAnswersStillMap) {
    // With gzip off the error arrives uncompressed, covering the plain path beside the compressed
    // one the other tests use.
    ASSERT_TRUE(control("settings", {{"gzip", false}}));
    // The message carries extra text after the reason, plus a separate errors list; the expected
    // code shows this form still maps.
    const QByteArray body =
        R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled.",)"
        R"("errors":[{"message":"TOO_MANY_ATTEMPTS_TRY_LATER","domain":"global"}]}})";
    ASSERT_TRUE(server_.setFault("/identitytoolkit/v1/accounts:lookup",
                                 {{"status", 400}, {"bodyBase64", QString(body.toBase64())}}));
    EXPECT_EQ(client().lookup("x.y.z").error().code, ErrorCode::TooManyRequests);

    ASSERT_TRUE(server_.setFault("/identitytoolkit/v1/accounts:lookup", {{"badJson", true}}));
    // An unparsable body maps to InternalError, not to a network failure.
    EXPECT_EQ(client().lookup("x.y.z").error().code, ErrorCode::InternalError);
}

// A port where a socket listens but nobody ever answers.
class SilentPort {
  public:
    // The zeroed address has port 0, so bind lets the system pick a free loopback port and
    // getsockname reads which one; listen queues connections that nothing ever accepts or reads,
    // so a client waits until its own limit.
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closing frees the port, which the nothing-listening case relies on.
    ~SilentPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A 300 ms limit keeps the silent case short; both bases point at the same address, so lookup and
// refresh each meet it.
TEST_F(IdentityClientTest, ServerDownOrSilentIsANetworkFailure) {
    SilentPort silent;
    struct Case {
        const char* what;
        std::string base;
    };
    const int downPort = [] {
        SilentPort closed;  // freed again at once: nothing listens there afterwards
        return closed.port();
    }();
    for (const auto& c :
         {Case{"nothing listening", "http://127.0.0.1:" + std::to_string(downPort)},
          Case{"never answers", "http://127.0.0.1:" + std::to_string(silent.port())},
          Case{"plain http to another host", "http://192.0.2.1:80"}}) {
        auto e = endpoints();
        e.limits.totalTimeoutMs = 300;
        e.identityBase = c.base + "/identitytoolkit";
        e.secureTokenBase = c.base + "/securetoken";
        EXPECT_EQ(IdentityClient(e).lookup("t").error().code, ErrorCode::NetworkRequestFailed)
            << c.what;
        EXPECT_EQ(IdentityClient(e).refresh("r").error().code, ErrorCode::NetworkRequestFailed)
            << c.what;
    }
}

TEST_F(IdentityClientTest, SlowOrCutAnswersAreNetworkFailures) {
    // A 300 ms limit: the 3000 ms delay exceeds it, and the cut case closes with no answer at all.
    auto e = endpoints();
    e.limits.totalTimeoutMs = 300;
    const IdentityClient quick(e);
    for (const QJsonObject& fault : {QJsonObject{{"delayMs", 3000}}, QJsonObject{{"cut", true}}}) {
        ASSERT_TRUE(server_.setFault("/identitytoolkit/v1/accounts:lookup", fault));
        EXPECT_EQ(quick.lookup("t").error().code, ErrorCode::NetworkRequestFailed);
    }
}

TEST_F(IdentityClientTest, AnAnswerFarLargerThanAnyOfTheServicesIsNoAnswer) {
    // Valid JSON of 2 MiB: the client stops reading at its limit instead of growing into it.
    const QByteArray huge = "{\"users\":[{\"localId\":\"" + QByteArray(2 << 20, 'a') + "\"}]}";
    ASSERT_TRUE(server_.setFault("/identitytoolkit/v1/accounts:lookup",
                                 {{"contentType", "application/json"},
                                  {"bodyBase64", QString::fromLatin1(huge.toBase64())}}));
    // Reported as a network failure, the same as a cut answer.
    EXPECT_EQ(client().lookup("t").error().code, ErrorCode::NetworkRequestFailed);
}

}  // namespace
