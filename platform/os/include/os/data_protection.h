// Protects small secrets so that only the same user on the same machine can read them back.
// Windows: CryptProtectData / CryptUnprotectData (no entropy, no prompt, flags 0).
// Elsewhere: AES-256-GCM under a random per-user key kept in a file only the user can read,
// $XDG_CONFIG_HOME (default ~/.config) / company / product / "data-protection.key",
// created on first use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace os {

// Why a call failed. Only `damagedData` and `damagedKey` say that something was read and found
// wrong; the others say that it could not be read or made.
enum class Failure {
    none,
    damagedData,  // not in the protected form, changed, or protected by another user or machine
    missingKey,   // this user has no data-protection key (yet)
    damagedKey,   // the key file was read and is not a key
    unreadableKey,  // the key file is there but reading it failed
    other,          // no random source, the key could not be stored, the cipher failed
};

struct ProtectResult {
    bool ok = false;
    std::string bytes;  // the output when ok
    std::string error;  // a short reason when not ok; never holds the input or the key
    Failure failure = Failure::none;
    explicit operator bool() const { return ok; }
};

// Bytes are arbitrary binary data held in std::string.
ProtectResult protect(std::string_view plain);

// Fails on bytes that were tampered with, protected by another user or machine, or when the
// user's key is missing.
ProtectResult unprotect(std::string_view protectedBytes);

// Where the per-user key lives (not used on Windows).
std::filesystem::path dataProtectionKeyPath();

// Removes the user's key file when it was read and found damaged, so that the next protect()
// makes a new key; whatever it protected can no longer be read anyway. A key that reads well,
// or cannot be read at all, is left alone. False, with a reason, when it cannot be removed.
// Nothing to do on Windows.
bool replaceDamagedKey(std::string* error);

}  // namespace os
