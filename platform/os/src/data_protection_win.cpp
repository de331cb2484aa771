// The Windows data-protection API for the current user: no description, no entropy, no prompt,
// flags 0.
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <string>

#include "os/data_protection.h"

namespace os {
namespace {

// Turns GetLastError into the system's message text with trailing CR and LF removed, or "error "
// and the code when none is found. It has to run right after the failed call, before anything else
// can change the last error.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

// Wraps the input in a DATA_BLOB, runs the given API call and copies out the system-allocated
// result, which is then zeroed and freed with LocalFree. Every failure is reported as damagedData,
// also when protecting.
template <typename Call>
ProtectResult run(std::string_view in, Call call) {
    DATA_BLOB input{static_cast<DWORD>(in.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
    DATA_BLOB output{0, nullptr};
    ProtectResult r;
    if (!call(&input, &output)) {
        r.error = lastErrorText();
        r.failure = Failure::damagedData;
        return r;
    }
    r.ok = true;
    r.bytes.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return r;
}

}  // namespace

ProtectResult protect(std::string_view plain) {
    return run(plain, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, 0, out) != FALSE;
    });
}

ProtectResult unprotect(std::string_view protectedBytes) {
    return run(protectedBytes, [](DATA_BLOB* in, DATA_BLOB* out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, 0, out) != FALSE;
    });
}

// An empty path: on Windows the system holds the key.
std::filesystem::path dataProtectionKeyPath() {
    return {};
}

bool replaceDamagedKey(std::string*) {
    return true;  // the user's key belongs to the system
}

}  // namespace os
