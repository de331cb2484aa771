// The signed-in user kept across starts, in the credential-store layer: the FlatBuffers record,
// its base64 text cut into pieces of at most kPieceSize bytes, one entry set per app.
// Windows: generic entries of the credential store. Elsewhere: the pieces in one file in the
// user's local data folder, protected with data protection.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/user.h"

namespace auth {

inline constexpr size_t kPieceSize = 2560;

std::string encodeUserRecord(const std::string& appName, const Session& session);
// nullopt when the bytes are not a valid record of that app.
std::optional<Session> decodeUserRecord(const std::string& appName, const std::string& bytes);

std::vector<std::string> splitIntoPieces(const std::string& record);
std::optional<std::string> joinPieces(const std::vector<std::string>& pieces);

class UserStore {
  public:
    virtual ~UserStore() = default;
    virtual bool save(const std::string& appName, const std::vector<std::string>& pieces) = 0;
    virtual std::optional<std::vector<std::string>> load(const std::string& appName) = 0;
    virtual void remove(const std::string& appName) = 0;
};

// The store of this platform.
std::shared_ptr<UserStore> makeCredentialStore();

#if !defined(_WIN32)
// The file that holds an app's pieces: $XDG_DATA_HOME (default ~/.local/share) / company /
// product / "firebase" / "<app>.user".
std::filesystem::path userFilePath(const std::string& appName);
#endif

// Saves, restores and forgets a session through a store.
bool persistSession(UserStore& store, const std::string& appName, const Session& session);
std::optional<Session> restoreSession(UserStore& store, const std::string& appName);

}  // namespace auth
