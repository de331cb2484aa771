// The token endpoint's answer as the sign-in reads it, and the PKCE pieces the flow draws.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSet>
#include <QUrlQuery>

#include "auth_windows.h"
#include "net/pkce.h"

namespace {

using lumi::AuthorizationException;
using lumi::Credentials;
using lumi::FormatException;
using HttpResponse = lumi::net::Reply;

// The three ways a token reply can end: parsed credentials, or one of the two exception types the
// parser throws.
enum class Outcome { Accepted, Authorization, Format };

// One table row, where what labels the row in failure output and the next three fields build the
// reply.
struct Case {
    const char* what;
    int status;
    const char* contentType;
    const char* body;
    Outcome outcome;
};

// Runs the parser with the current time and no requested scopes, and turns the exception it throws
// into an Outcome; any other exception type escapes this function.
Outcome outcomeOf(const HttpResponse& response) {
    try {
        lumi::net::credentialsFromTokenResponse(response, QDateTime::currentDateTimeUtc(), {});
        return Outcome::Accepted;
    } catch (const AuthorizationException&) {
        return Outcome::Authorization;
    } catch (const FormatException&) {
        return Outcome::Format;
    }
}

// Each row pairs a status, content type and body with the outcome the parser must give. The rows
// show several rules: the token type is matched without regard to case, and a numeric string or
// null in an optional field passes. A script content type is accepted while an HTML one is
// rejected. Only a 400 or 401 that carries an "error" member becomes an authorization failure; a
// 403 or 500, even with "error", is a format failure.
TEST(TokenReply, AcceptsOnlyWhatTheProtocolAllows) {
    const Case cases[] = {
        {"bearer, capitalised", 200, "application/json; charset=utf-8",
         R"({"access_token":"a","token_type":"Bearer"})", Outcome::Accepted},
        {"bearer, any case", 200, "application/json",
         R"({"access_token":"a","token_type":"bEaReR"})", Outcome::Accepted},
        {"script content type", 200, "text/javascript",
         R"({"access_token":"a","token_type":"bearer"})", Outcome::Accepted},
        {"lifetime as text", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","expires_in":"3600"})", Outcome::Accepted},
        {"null optional parameters", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","id_token":null,"scope":null})",
         Outcome::Accepted},
        {"another token type", 200, "application/json",
         R"({"access_token":"a","token_type":"mac"})", Outcome::Format},
        {"no access token", 200, "application/json", R"({"token_type":"bearer"})", Outcome::Format},
        {"access token not text", 200, "application/json",
         R"({"access_token":7,"token_type":"bearer"})", Outcome::Format},
        {"no token type", 200, "application/json", R"({"access_token":"a"})", Outcome::Format},
        {"lifetime not numeric", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","expires_in":"soon"})", Outcome::Format},
        {"lifetime a boolean", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","expires_in":true})", Outcome::Format},
        {"id token not text", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","id_token":{}})", Outcome::Format},
        {"refresh token not text", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","refresh_token":1})", Outcome::Format},
        {"scope not text", 200, "application/json",
         R"({"access_token":"a","token_type":"bearer","scope":["x"]})", Outcome::Format},
        {"html page", 200, "text/html", R"({"access_token":"a","token_type":"bearer"})",
         Outcome::Format},
        {"not JSON", 200, "application/json", "access_token=a", Outcome::Format},
        {"JSON list", 200, "application/json", "[]", Outcome::Format},
        {"400 with error", 400, "application/json", R"({"error":"invalid_grant"})",
         Outcome::Authorization},
        {"401 with error", 401, "application/json; charset=utf-8", R"({"error":"invalid_client"})",
         Outcome::Authorization},
        {"400 without error", 400, "application/json", R"({"message":"no"})", Outcome::Format},
        {"400 not JSON", 400, "text/html", "<h1>Bad</h1>", Outcome::Format},
        {"403 with error", 403, "application/json", R"({"error":"access_denied"})",
         Outcome::Format},
        {"500", 500, "application/json", R"({"error":"server_error"})", Outcome::Format},
    };
    // Each row is checked with EXPECT rather than ASSERT, so one wrong row does not stop the
    // remaining rows from running.
    for (const Case& c : cases) {
        // Failures inside this iteration are reported with the row's label attached.
        SCOPED_TRACE(c.what);
        const HttpResponse response{c.status, c.contentType, c.body};
        EXPECT_EQ(outcomeOf(response), c.outcome);
    }
}

// A fixed start instant lets the computed expiry be compared to the exact millisecond.
TEST(TokenReply, ReadsCredentialsWithTheirExpiry) {
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QStringList requested{"profile", "email"};

    // The scope value holds two spaces between its names, which checks that splitting drops the
    // empty piece between them.
    const HttpResponse full{200, "application/json",
                            R"({"access_token":"at","token_type":"Bearer","expires_in":3599,)"
                            R"("refresh_token":"rt","id_token":"it","scope":"email  profile"})"};
    const Credentials c = lumi::net::credentialsFromTokenResponse(full, start, requested);
    EXPECT_EQ(c.accessToken, "at");
    EXPECT_EQ(c.idToken, "it");
    EXPECT_EQ(c.refreshToken, "rt");
    // Scopes come back in the server's order, not in the requested order.
    EXPECT_EQ(c.scopes, QStringList({"email", "profile"}));
    // ASSERT stops here if no expiry was produced, since dereferencing an empty expiration below
    // would be invalid.
    ASSERT_TRUE(c.expiration);
    // The expiry is set ten seconds earlier than the lifetime the server granted: 3599 s becomes
    // 3589 s, which is 3 589 000 ms after start.
    EXPECT_EQ(start.msecsTo(*c.expiration), (3599 - 10) * 1000);

    // Nothing optional: no ID or refresh token, the requested scopes, no expiry.
    const HttpResponse bare{200, "application/json",
                            R"({"access_token":"at","token_type":"bearer"})"};
    // Without a scope member the credentials fall back to the requested scope list. Absent
    // optional tokens and a missing lifetime come back as nullopt.
    const Credentials b = lumi::net::credentialsFromTokenResponse(bare, start, requested);
    EXPECT_EQ(b.idToken, std::nullopt);
    EXPECT_EQ(b.refreshToken, std::nullopt);
    EXPECT_EQ(b.scopes, requested);
    EXPECT_EQ(b.expiration, std::nullopt);
}

// A 400 reply with error fields must throw AuthorizationException carrying the server's code,
// description and URI unchanged.
TEST(TokenReply, AnErrorAnswerCarriesTheServersWords) {
    const HttpResponse response{
        400, "application/json",
        R"({"error":"invalid_grant","error_description":"Bad code","error_uri":"https://x/e"})"};
    try {
        lumi::net::credentialsFromTokenResponse(response, QDateTime::currentDateTimeUtc(), {});
        // Reached only if the parser returned normally; a FormatException would escape the try
        // block instead of being caught.
        FAIL() << "accepted";
    } catch (const AuthorizationException& e) {
        EXPECT_EQ(e.error(), "invalid_grant");
        EXPECT_EQ(e.description(), "Bad code");
        EXPECT_EQ(e.uri(), "https://x/e");
    }
}

// Fifty verifiers are drawn, and each must be 128 characters long using only the unreserved set.
TEST(Pkce, VerifierIsDrawnFromTheUnreservedCharacters) {
    static const QString unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QSet<QString> seen;
    QSet<QChar> used;
    for (int i = 0; i < 50; ++i) {
        const QString verifier = lumi::net::makeCodeVerifier();
        // ASSERT ends the test at the first wrong length, before the character loop runs.
        ASSERT_EQ(verifier.size(), 128);
        for (QChar ch : verifier) {
            ASSERT_TRUE(unreserved.contains(ch));
            used.insert(ch);
        }
        seen.insert(verifier);
    }
    // All fifty draws must differ from one another.
    EXPECT_EQ(seen.size(), 50);
    // 6400 draws reach every one of the 66 characters, the last ones included.
    EXPECT_EQ(used.size(), 66);
}

// A SHA-256 digest is 32 bytes, which base64url-encodes to 44 characters with one "=" pad; the
// expected challenge has the pad removed, leaving 43.
TEST(Pkce, ChallengeIsTheUnpaddedBase64UrlOfTheDigest) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(lumi::net::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk").toStdString(),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The endpoint already has a query ("hl=en"), which must survive next to the added parameters; the
// scope list is joined with single spaces.
TEST(Pkce, AuthorisationAddressKeepsTheEndpointsQueryAndEncodesValues) {
    const QUrl address = lumi::net::authorizationAddress(QUrl("https://accounts.example/o/auth?hl=en"),
                                                    "id.apps", "http://localhost:5000", "challenge",
                                                    {"https://s/a", "https://s/b"}, "st");
    const QUrlQuery query(address);
    EXPECT_EQ(address.host(), "accounts.example");
    EXPECT_EQ(query.queryItemValue("hl"), "en");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("client_id"), "id.apps");
    // FullyDecoded is needed for values holding ":" and "/", because the default decoding can
    // leave some characters percent-encoded and the comparison would fail.
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://localhost:5000");
    EXPECT_EQ(query.queryItemValue("code_challenge"), "challenge");
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "https://s/a https://s/b");
    EXPECT_EQ(query.queryItemValue("state"), "st");
    // A space travels as %20, never as a "+" that a server could read as a plus sign.
    EXPECT_TRUE(address.toEncoded().contains("https%3A%2F%2Fs%2Fa%20https%3A%2F%2Fs%2Fb"));
}

}  // namespace
