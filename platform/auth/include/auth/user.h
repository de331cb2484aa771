// The signed-in user as the auth service client keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace auth {

// One linked sign-in provider of a user (for Google sign-in: "google.com").
struct ProviderInfo {
    std::string providerId;
    std::string uid;  // the user's id at that provider
    std::optional<std::string> email;
    std::optional<std::string> displayName;
    std::optional<std::string> photoUrl;

    bool operator==(const ProviderInfo&) const = default;
};

// The public profile: what may cross the channel to the application.
struct User {
    std::string uid;
    std::optional<std::string> email;
    std::optional<std::string> displayName;
    std::optional<std::string> photoUrl;
    bool emailVerified = false;
    std::vector<ProviderInfo> providers;

    bool operator==(const User&) const = default;
};

// The first provider's e-mail, if the user has a provider and it has an e-mail.
inline std::optional<std::string> firstProviderEmail(const User& user) {
    if (user.providers.empty())
        return std::nullopt;
    return user.providers.front().email;
}

// The profile with its tokens; stays inside the client.
struct Session {
    User user;
    std::string idToken;
    std::string refreshToken;
    int64_t expiresAtMs = 0;  // when the ID token expires, milliseconds since the epoch

    bool operator==(const Session&) const = default;
};

// What a Google sign-in hands over; at least one of the two is present.
struct GoogleCredential {
    std::optional<std::string> idToken;
    std::optional<std::string> accessToken;
};

}  // namespace auth
