/*
 * Uses the Windows shell and version APIs to find the user's roaming application-data folder, the
 * running program's file, and strings from a file's version resource. Each function gives nullopt,
 * not an empty value, when the system returns nothing usable.
 */
#include "os/program_identity_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace os {

std::optional<std::filesystem::path> roamingAppDataFolder() {
    PWSTR roaming = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
    std::optional<std::filesystem::path> folder;
    // An empty path from the system counts as unknown.
    if (SUCCEEDED(found) && roaming != nullptr && *roaming != L'\0') {
        folder = std::filesystem::path(roaming);
    }
    ::CoTaskMemFree(roaming);  // also when the call failed
    return folder;
}

std::optional<std::filesystem::path> programFile() {
    // The buffer starts at MAX_PATH and doubles while the name fills it. A truncated name makes
    // GetModuleFileNameW return the full buffer size, so n equal to the size means try again
    // larger.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) {
            return std::nullopt;
        }
        if (n < name.size()) {
            return std::filesystem::path(std::wstring(name.data(), n));
        }
        name.resize(name.size() * 2);
    }
}

std::optional<std::wstring> versionString(const std::filesystem::path& program,
                                          const std::wstring& name) {
    DWORD ignored = 0;
    // The version data is copied into a buffer of the reported size, then each language block is
    // queried in turn.
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> info(size);
    if (!::GetFileVersionInfoW(program.c_str(), 0, size, info.data())) {
        return std::nullopt;
    }
    // The first block holding a non-empty string wins.
    for (const wchar_t* block : {L"040904e4", L"040904b0"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
        LPVOID value = nullptr;
        UINT length = 0;
        if (::VerQueryValueW(info.data(), query.c_str(), &value, &length) && value != nullptr &&
            length > 0) {
            // The length counts the terminating zero when there is one.
            std::wstring text(static_cast<const wchar_t*>(value), length);
            // Trailing zeros are trimmed; a string of only zeros counts as absent, and the next
            // block is tried.
            while (!text.empty() && text.back() == L'\0') {
                text.pop_back();
            }
            if (!text.empty()) {
                return text;
            }
        }
    }
    return std::nullopt;
}

}  // namespace os
