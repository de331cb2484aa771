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

struct ProtectResult {
    bool ok = false;
    std::string bytes;  // the output when ok
    std::string error;  // a short reason when not ok; never holds the input or the key
    explicit operator bool() const { return ok; }
};

// Bytes are arbitrary binary data held in std::string.
ProtectResult protect(std::string_view plain);

// Fails on bytes that were tampered with, protected by another user or machine, or when the
// user's key is missing.
ProtectResult unprotect(std::string_view protectedBytes);

// Where the per-user key lives (not used on Windows).
std::filesystem::path dataProtectionKeyPath();

}  // namespace os
