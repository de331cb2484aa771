/*
 * Checks how auth::errorFromServiceAnswer turns an HTTP status and answer body into an error code,
 * and that the error's message does not repeat the service's text. The table compares code names
 * rather than codes, and it streams the body on a mismatch, so the failing row is shown.
 */
#include "auth/auth_error.h"

#include <gtest/gtest.h>

namespace {

using auth::ErrorCode;

TEST(AuthError, ServiceAnswersMapToCodes) {
    struct Case {
        long status;
        const char* body;
        ErrorCode expected;
    };
    // The rows cover the nested message form, an API-key reason inside details, the token
    // service's OAuth error string, and bodies that are not JSON, where 429 is expected to give
    // TooManyRequests and 502 InternalError; unknown or merely prefixed messages give
    // InternalError.
    const Case cases[] = {
        {400, R"({"error":{"code":400,"message":"USER_NOT_FOUND"}})", ErrorCode::UserNotFound},
        {400, R"({"error":{"code":400,"message":"USER_DISABLED"}})", ErrorCode::UserDisabled},
        {400, R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})", ErrorCode::UserTokenExpired},
        {400, R"({"error":{"code":400,"message":"CREDENTIAL_TOO_OLD_LOGIN_AGAIN"}})",
         ErrorCode::RequiresRecentLogin},
        // A detail after " : " does not change the code.
        {400,
         R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE : Invalid Idp Response: the Google id_token is not allowed"}})",
         ErrorCode::InvalidCredential},
        {400, R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Try later."}})",
         ErrorCode::TooManyRequests},
        {400,
         R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})",
         ErrorCode::InvalidApiKey},
        {400,
         R"({"error":{"code":400,"message":"Bad key","details":[{"reason":"API_KEY_INVALID"}]}})",
         ErrorCode::InvalidApiKey},
        // The token service's OAuth form.
        {400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
         ErrorCode::InvalidRefreshToken},
        // Not the service's form at all.
        {429, "Too many requests", ErrorCode::TooManyRequests},
        {502, "<html>Bad gateway</html>", ErrorCode::InternalError},
        {400, R"({"error":{"code":400,"message":"SOMETHING_NEW"}})", ErrorCode::InternalError},
        // A prefix of a known message is not that message.
        {400, R"({"error":{"code":400,"message":"USER_NOT_FOUND_YET"}})", ErrorCode::InternalError},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(auth::errorFromServiceAnswer(c.status, c.body).codeName(),
                  auth::errorCodeName(c.expected))
            << c.body;
    }
}

// The detail after " : " holds a token-like fragment; the message must leave it out and still not
// be empty, so a blank message does not pass.
TEST(AuthError, MessagesNeverEchoTheServiceText) {
    const auto e = auth::errorFromServiceAnswer(
        400, R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE : token eyJabc"}})");
    EXPECT_EQ(e.message().find("eyJabc"), std::string_view::npos);
    EXPECT_FALSE(e.message().empty());
}

}  // namespace
