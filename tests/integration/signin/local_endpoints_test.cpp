// The local server's authorisation and token endpoints refuse what Google refuses, so the
// sign-in tests cannot pass against a server that checks nothing.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include "test_server.h"

namespace {

// 128 characters: 64 'v' followed by 64 '~'. The tilde is one of the unreserved characters a PKCE
// verifier may use, and 128 is the longest verifier PKCE allows.
const QString kVerifier = QString(64, 'v') + QString(64, '~');
// The redirect the server knows for this client. Another host, or even another port, is refused by
// both endpoints below.
const QString kRedirect = "http://localhost:50123";

// The S256 challenge is the SHA-256 of the verifier's bytes, in base64url without padding. The
// 32-byte digest becomes 43 characters.
QString challengeOf(const QString& verifier) {
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class LocalEndpointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        build_settings::overrideForTesting(server_.settings());
    }

    // Builds the authorisation request a browser would send. Only the client and the redirect vary
    // between calls; the challenge is always that of kVerifier.
    lumi::test::TestServer::Response authorize(const QString& clientId,
                                               const QString& redirect = kRedirect) {
        QUrlQuery q;
        q.addQueryItem("response_type", "code");
        q.addQueryItem("client_id", clientId);
        q.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        q.addQueryItem("code_challenge", challengeOf(kVerifier));
        q.addQueryItem("code_challenge_method", "S256");
        q.addQueryItem("scope", "email%20profile");
        q.addQueryItem("state", "s1");
        return server_.request("GET", "/oauth/authorize?" + q.query(QUrl::FullyEncoded).toLatin1());
    }

    // A fresh code for kRedirect and kVerifier.
    QString code() {
        // A full authorisation on each call, so every token case below exchanges its own unused
        // code.
        const auto r = authorize(clientId());
        // The code comes from the Location header of the redirect. When there is no redirect the
        // header is empty, and so is the result, which the token test checks.
        const QUrlQuery back(QUrl(QString::fromLatin1(r.header("Location"))));
        return back.queryItemValue("code", QUrl::FullyDecoded);
    }

    static QString clientId() {
        return QString::fromStdString(build_settings::current().oauthClientId);
    }

    // HTTP Basic client authentication: "id:secret" in base64 after "Basic ".
    static QByteArray basic(const std::string& id, const std::string& secret) {
        return "Basic " + QByteArray::fromStdString(id + ":" + secret).toBase64();
    }

    // Default options, unlike the question tests' Options{false}.
    lumi::test::TestServer server_;
};

TEST_F(LocalEndpointsTest, AuthorisationSendsTheBrowserBackOrRefuses) {
    const auto ok = authorize(clientId());
    EXPECT_EQ(ok.status, 302);
    const QUrl back(QString::fromLatin1(ok.header("Location")));
    // Only scheme, host and port are compared here; the query carries the state and the code.
    EXPECT_EQ(back.toString(QUrl::RemoveQuery), kRedirect);
    EXPECT_EQ(QUrlQuery(back).queryItemValue("state"), "s1");
    EXPECT_TRUE(QUrlQuery(back).hasQueryItem("code"));

    // A client or redirect it does not know: an error page, no redirect anywhere.
    for (const auto& response :
         {authorize("someone-else"), authorize(clientId(), "http://example.com:80")}) {
        EXPECT_EQ(response.status, 400);
        // No Location header at all. A refused request never sends the browser somewhere, not even
        // to an error address.
        EXPECT_TRUE(response.header("Location").isEmpty());
    }

    // The decline switch stays on for the rest of this test.
    const auto control = server_.request("POST", "/__control/oauth/settings", R"({"decline":true})",
                                         {{"Content-Type", "application/json"}});
    ASSERT_EQ(control.status, 200);
    // A decline still goes back to the known redirect, carrying error=access_denied and the
    // original state but no code.
    const QUrlQuery declined(QUrl(QString::fromLatin1(authorize(clientId()).header("Location"))));
    EXPECT_EQ(declined.queryItemValue("error"), "access_denied");
    EXPECT_EQ(declined.queryItemValue("state"), "s1");
    EXPECT_FALSE(declined.hasQueryItem("code"));
}

TEST_F(LocalEndpointsTest, TokenEndpointChecksClientRedirectAndVerifier) {
    const auto& s = build_settings::current();
    struct Case {
        const char* what;
        QByteArray authorization;
        QString redirect;
        QString verifier;
        int status;
        const char* error;
    };
    // A bad or missing client authentication gives 401 invalid_client. A redirect one port off
    // (50124 instead of 50123) or a wrong verifier gives 400 with its own code, so ports are
    // compared exactly.
    const Case cases[] = {
        {"everything right", basic(s.oauthClientId, s.oauthClientSecret), kRedirect, kVerifier, 200,
         ""},
        {"wrong secret", basic(s.oauthClientId, "not-the-secret"), kRedirect, kVerifier, 401,
         "invalid_client"},
        {"no client authentication", "", kRedirect, kVerifier, 401, "invalid_client"},
        {"another port", basic(s.oauthClientId, s.oauthClientSecret), "http://localhost:50124",
         kVerifier, 400, "redirect_uri_mismatch"},
        {"another verifier", basic(s.oauthClientId, s.oauthClientSecret), kRedirect,
         QString(128, 'w'), 400, "invalid_grant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString fresh = code();
        ASSERT_FALSE(fresh.isEmpty());
        const QByteArray body =
            "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(fresh) +
            "&redirect_uri=" + QUrl::toPercentEncoding(c.redirect) +
            "&code_verifier=" + QUrl::toPercentEncoding(c.verifier);
        QList<QPair<QByteArray, QByteArray>> headers{
            {"Content-Type", "application/x-www-form-urlencoded"}};
        // The unauthenticated case sends no Authorization header at all rather than an empty one.
        if (!c.authorization.isEmpty()) {
            headers.append({"Authorization", c.authorization});
        }
        const auto first = server_.request("POST", "/oauth/token", body, headers);
        EXPECT_EQ(first.status, c.status);
        const QJsonObject answer = QJsonDocument::fromJson(first.body).object();
        if (c.status == 200) {
            EXPECT_TRUE(answer.value("access_token").isString());
            EXPECT_TRUE(answer.value("id_token").isString());
            EXPECT_EQ(answer.value("token_type").toString(), "Bearer");
            // A code is good for one exchange.
            const auto again = server_.request("POST", "/oauth/token", body, headers);
            EXPECT_EQ(again.status, 400);
            EXPECT_EQ(QJsonDocument::fromJson(again.body).object().value("error").toString(),
                      "invalid_grant");
        } else {
            // For each refused case, the JSON "error" field must name the reason in the table.
            EXPECT_EQ(answer.value("error").toString(), c.error);
        }
    }
}

}  // namespace
