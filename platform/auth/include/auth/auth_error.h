// Stable error codes of the auth service client, with a short fixed message each. The
// service's own error text is never passed on: it can echo parts of the request.
#pragma once

#include <string>
#include <string_view>

namespace auth {

enum class ErrorCode {
    InvalidCredential,
    UserNotFound,
    UserDisabled,
    UserTokenExpired,
    InvalidUserToken,
    InvalidRefreshToken,
    RequiresRecentLogin,
    NetworkRequestFailed,
    InvalidApiKey,
    OperationNotAllowed,
    TooManyRequests,
    NoCurrentUser,
    NoApp,
    InvalidArgument,
    InternalError,
};

struct AuthError {
    ErrorCode code = ErrorCode::InternalError;

    std::string_view codeName() const;  // e.g. "user-not-found"
    std::string_view message() const;   // a short sentence
};

std::string_view errorCodeName(ErrorCode code);
std::string_view errorMessage(ErrorCode code);

// Maps an error answer of the identity or token service ({"error":{"code":400,
// "message":"USER_NOT_FOUND",...}}, or {"error":"invalid_grant",...}) to a code.
AuthError errorFromServiceAnswer(long httpStatus, std::string_view body);

// Maps the service's message (the part before " : " when it carries a detail).
ErrorCode errorCodeFromServiceMessage(std::string_view message);

}  // namespace auth
