/*
 * Gives each error code a stable name and message, and turns the identity and token services'
 * error answers into error codes. kEntries holds the name and message for each code, and every
 * lookup scans it in order. errorFromServiceAnswer parses the JSON body and takes the text of
 * either error.message (the identity service's object form) or a bare error string (the token
 * service's form). It matches the part before " : " against kServiceMessages. Text that matches
 * nothing becomes InternalError, except for the key and reason checks below and a 429 status whose
 * body has no error field.
 */
#include "auth/auth_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <utility>

namespace auth {
namespace {

struct Entry {
    ErrorCode code;
    std::string_view name;
    std::string_view message;
};

// The last entry, InternalError, is also the fallback of entryFor, so it must stay last. A code
// added to ErrorCode without a row here reports InternalError's name and message.
constexpr std::array kEntries{
    Entry{ErrorCode::InvalidCredential, "invalid-credential",
          "The supplied auth credential is malformed or has expired."},
    Entry{ErrorCode::UserNotFound, "user-not-found",
          "There is no user record corresponding to this identifier."},
    Entry{ErrorCode::UserDisabled, "user-disabled",
          "The user account has been disabled by an administrator."},
    Entry{ErrorCode::UserTokenExpired, "user-token-expired",
          "The user's credential is no longer valid. The user must sign in again."},
    Entry{ErrorCode::InvalidUserToken, "invalid-user-token",
          "This user's credential isn't valid for this project."},
    Entry{ErrorCode::InvalidRefreshToken, "invalid-refresh-token",
          "The user's refresh token is invalid. The user must sign in again."},
    Entry{ErrorCode::RequiresRecentLogin, "requires-recent-login",
          "This operation requires recent authentication. Sign in again before retrying."},
    Entry{ErrorCode::NetworkRequestFailed, "network-request-failed",
          "A network error (such as timeout, interrupted connection or unreachable host) has "
          "occurred."},
    Entry{ErrorCode::InvalidApiKey, "invalid-api-key", "Your API key is invalid."},
    Entry{ErrorCode::OperationNotAllowed, "operation-not-allowed",
          "This sign-in provider is disabled for this project."},
    Entry{ErrorCode::TooManyRequests, "too-many-requests",
          "Requests from this device are blocked due to unusual activity. Try again later."},
    Entry{ErrorCode::NoCurrentUser, "no-current-user", "No user is currently signed in."},
    Entry{ErrorCode::NoApp, "no-app", "No Firebase App has been created for this name."},
    Entry{ErrorCode::InvalidArgument, "invalid-argument",
          "The call was given arguments of the wrong form."},
    Entry{ErrorCode::InternalError, "internal-error", "An internal error has occurred."},
};

// Linear scan over a table of fifteen rows. A code not found falls through to the last row instead
// of failing.
const Entry& entryFor(ErrorCode code) {
    for (const auto& e : kEntries) {
        if (e.code == code)
            return e;
    }
    return kEntries.back();
}

// The service's messages, as its REST interface documents them.
constexpr std::array<std::pair<std::string_view, ErrorCode>, 24> kServiceMessages{{
    {"INVALID_IDP_RESPONSE", ErrorCode::InvalidCredential},
    {"INVALID_CREDENTIAL", ErrorCode::InvalidCredential},
    {"INVALID_LOGIN_CREDENTIALS", ErrorCode::InvalidCredential},
    {"MISSING_OR_INVALID_NONCE", ErrorCode::InvalidCredential},
    {"USER_NOT_FOUND", ErrorCode::UserNotFound},
    {"EMAIL_NOT_FOUND", ErrorCode::UserNotFound},
    {"USER_DISABLED", ErrorCode::UserDisabled},
    {"TOKEN_EXPIRED", ErrorCode::UserTokenExpired},
    {"INVALID_ID_TOKEN", ErrorCode::InvalidUserToken},
    {"USER_MISMATCH", ErrorCode::InvalidUserToken},
    {"INVALID_REFRESH_TOKEN", ErrorCode::InvalidRefreshToken},
    {"MISSING_REFRESH_TOKEN", ErrorCode::InvalidRefreshToken},
    {"INVALID_GRANT_TYPE", ErrorCode::InternalError},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", ErrorCode::RequiresRecentLogin},
    {"INVALID_API_KEY", ErrorCode::InvalidApiKey},
    {"API_KEY_INVALID", ErrorCode::InvalidApiKey},
    {"OPERATION_NOT_ALLOWED", ErrorCode::OperationNotAllowed},
    {"ADMIN_ONLY_OPERATION", ErrorCode::OperationNotAllowed},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", ErrorCode::TooManyRequests},
    {"QUOTA_EXCEEDED", ErrorCode::TooManyRequests},
    {"PROJECT_NOT_FOUND", ErrorCode::InvalidApiKey},
    {"MISSING_ID_TOKEN", ErrorCode::InvalidUserToken},
    {"INVALID_PROVIDER_ID", ErrorCode::InvalidCredential},
    {"FEDERATED_USER_ID_ALREADY_LINKED", ErrorCode::InvalidCredential},
}};

}  // namespace

// Both views point into static string literals, so callers may keep them for the life of the
// program.
std::string_view errorCodeName(ErrorCode code) {
    return entryFor(code).name;
}
std::string_view errorMessage(ErrorCode code) {
    return entryFor(code).message;
}
std::string_view AuthError::codeName() const {
    return errorCodeName(code);
}
std::string_view AuthError::message() const {
    return errorMessage(code);
}

// Matching is exact and case-sensitive. For example, "INVALID_ID_TOKEN : extra detail" has the
// head "INVALID_ID_TOKEN" and gives InvalidUserToken, while "invalid_id_token" gives
// InternalError.
ErrorCode errorCodeFromServiceMessage(std::string_view message) {
    // When " : " is absent, find returns npos, and substr(0, npos) keeps the whole message as the
    // head.
    const auto colon = message.find(" : ");
    const std::string_view head = message.substr(0, colon);
    for (const auto& [text, code] : kServiceMessages) {
        if (head == text)
            return code;
    }
    // The key check answers in prose: "API key not valid. Please pass a valid API key."
    if (head.starts_with("API key not valid"))
        return ErrorCode::InvalidApiKey;
    return ErrorCode::InternalError;
}

AuthError errorFromServiceAnswer(long httpStatus, std::string_view body) {
    // Wraps the body without copying it; the bytes are only read during fromJson. A body that is
    // not a JSON object yields an empty object, so "error" is undefined and only the status check
    // below applies.
    const auto doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
    const auto error = doc.object().value(QStringLiteral("error"));
    if (error.isObject()) {
        const auto object = error.toObject();
        const auto message = object.value(QStringLiteral("message")).toString().toStdString();
        ErrorCode code = errorCodeFromServiceMessage(message);
        // Google's front end reports a rejected key by reason rather than by message.
        if (code == ErrorCode::InternalError) {
            // A missing "details" gives an empty array. Every detail is checked, and any one with
            // reason API_KEY_INVALID is enough.
            for (const auto& detail : object.value(QStringLiteral("details")).toArray()) {
                if (detail.toObject().value(QStringLiteral("reason")).toString() ==
                    QStringLiteral("API_KEY_INVALID")) {
                    code = ErrorCode::InvalidApiKey;
                }
            }
        }
        return AuthError{code};
    }
    // For example, "invalid_grant" gives InvalidRefreshToken. Any other string goes through the
    // same table, so "INVALID_REFRESH_TOKEN" also maps to InvalidRefreshToken.
    if (error.isString()) {
        // The token service's OAuth-style answer.
        const auto text = error.toString();
        if (text == QStringLiteral("invalid_grant"))
            return AuthError{ErrorCode::InvalidRefreshToken};
        return AuthError{errorCodeFromServiceMessage(text.toStdString())};
    }
    // Reached only when the body carries no error object or error string at all.
    if (httpStatus == 429)
        return AuthError{ErrorCode::TooManyRequests};
    return AuthError{ErrorCode::InternalError};
}

}  // namespace auth
