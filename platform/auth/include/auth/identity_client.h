// The identity service's REST calls (accounts:signInWithIdp, accounts:lookup, accounts:delete)
// and the token service's refresh. Blocking: the auth service runs them on its worker thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>

#include "auth/auth_error.h"
#include "auth/http_request.h"
#include "auth/user.h"

namespace auth {

struct ServiceEndpoints {
    std::string identityBase;     // e.g. https://identitytoolkit.googleapis.com
    std::string secureTokenBase;  // e.g. https://securetoken.googleapis.com
    std::string apiKey;
    HttpLimits limits;

    static ServiceEndpoints fromBuildSettings(std::string apiKey);
};

template <typename T>
struct Result {
    std::variant<T, AuthError> outcome;

    Result(T value) : outcome(std::move(value)) {}
    Result(AuthError error) : outcome(error) {}

    bool ok() const { return outcome.index() == 0; }
    const T& value() const { return std::get<0>(outcome); }
    T& value() { return std::get<0>(outcome); }
    AuthError error() const { return std::get<1>(outcome); }
};

struct Done {};

// A fresh ID token from the token service.
struct TokenGrant {
    std::string idToken;
    std::string refreshToken;
    int64_t expiresAtMs = 0;
};

class IdentityClient {
  public:
    explicit IdentityClient(ServiceEndpoints endpoints, const std::atomic<bool>* cancel = nullptr);

    Result<Session> signInWithIdp(const GoogleCredential& credential) const;
    Result<User> lookup(const std::string& idToken) const;
    Result<Done> deleteAccount(const std::string& idToken) const;
    Result<TokenGrant> refresh(const std::string& refreshToken) const;

    // The clock of the expiry times.
    static int64_t nowMs();

  private:
    struct Answer;
    Answer call(const std::string& base, const std::string& path, const std::string& contentType,
                const std::string& body) const;

    ServiceEndpoints endpoints_;
    const std::atomic<bool>* cancel_;
};

}  // namespace auth
