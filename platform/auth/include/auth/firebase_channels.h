// What the Firebase core and authentication plugins and the application's client exchange:
// channel names, the record types added on top of the standard codec, and their field lists.
#pragma once

#include <optional>
#include <string>

#include "auth/user.h"
#include "engine/codec.h"

namespace auth::channels {

inline constexpr const char* kInitializeCore = "lumi.firebase_core.initializeCore";
inline constexpr const char* kInitializeApp = "lumi.firebase_core.initializeApp";

inline constexpr const char* kSignInWithCredential = "lumi.firebase_auth.signInWithCredential";
inline constexpr const char* kSignOut = "lumi.firebase_auth.signOut";
inline constexpr const char* kReload = "lumi.firebase_auth.reload";
inline constexpr const char* kDelete = "lumi.firebase_auth.delete";
inline constexpr const char* kRegisterAuthStateListener =
    "lumi.firebase_auth.registerAuthStateListener";
inline constexpr const char* kRegisterIdTokenListener =
    "lumi.firebase_auth.registerIdTokenListener";

// Event channel names: prefix + app name.
inline constexpr const char* kAuthStateEventsPrefix = "lumi.firebase_auth.auth_state/";
inline constexpr const char* kIdTokenEventsPrefix = "lumi.firebase_auth.id_token/";

inline constexpr const char* kDefaultAppName = "[DEFAULT]";
inline constexpr const char* kUserKey = "user";

enum RecordType : uint8_t {
    kOptionsRecord = engine::kFirstRecordType,  // the app's options
    kAppRecord,                                 // [name, options, current user details or null]
    kUserInfoRecord,     // [uid, email, displayName, photoUrl, providerId, isEmailVerified]
    kUserDetailsRecord,  // [user info, list of provider user infos]
    kCredentialRecord,   // [providerId, idToken or null, accessToken or null]
};

// The standard codec that accepts these records.
engine::StandardCodec codec();

struct AppOptions {
    std::string apiKey;
    std::string appId;
    std::string messagingSenderId;
    std::string projectId;
    std::string authDomain;
    std::string storageBucket;

    bool operator==(const AppOptions&) const = default;
};

engine::EncodableValue encodeOptions(const AppOptions& options);
std::optional<AppOptions> decodeOptions(const engine::EncodableValue& value);

// A missing user is encoded as null.
engine::EncodableValue encodeUser(const std::optional<User>& user);
// nullopt for null and for anything that is not a user record.
std::optional<User> decodeUser(const engine::EncodableValue& value);

engine::EncodableValue encodeApp(const std::string& name, const AppOptions& options,
                                 const std::optional<User>& currentUser);
struct AppRecord {
    std::string name;
    AppOptions options;
    std::optional<User> currentUser;
};
std::optional<AppRecord> decodeApp(const engine::EncodableValue& value);

engine::EncodableValue encodeCredential(const GoogleCredential& credential);
std::optional<GoogleCredential> decodeCredential(const engine::EncodableValue& value);

// An event of the two event channels: {"user": details or null}.
engine::EncodableValue encodeUserEvent(const std::optional<User>& user);

}  // namespace auth::channels
