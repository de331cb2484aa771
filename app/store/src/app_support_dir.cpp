#include "lumi/store/app_support_dir.h"

#include "lumi/store/errors.h"

#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <knownfolders.h>
#include <shlobj.h>
#include <windows.h>
#include <vector>
#else
#include <build_settings.h>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace lumi::store {

std::optional<QString> sanitiseDirectoryName(const QString& name) {
    QString s = name;
    for (QChar& c : s) {
        switch (c.unicode()) {
            case '<':
            case '>':
            case ':':
            case '"':
            case '/':
            case '\\':
            case '|':
            case '?':
            case '*':
                c = QLatin1Char('_');
                break;
            default:
                break;
        }
    }
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].isSpace()) {
        --end;
    }
    while (end > 0 && s[end - 1] == QLatin1Char('.')) {
        --end;
    }
    s.truncate(end);
    constexpr qsizetype kMaxLength = 255;
    if (s.size() > kMaxLength) {
        // Never cut a surrogate pair in two.
        const qsizetype cut = s[kMaxLength - 1].isHighSurrogate() ? kMaxLength - 1 : kMaxLength;
        s.truncate(cut);
    }
    if (s.isEmpty()) {
        return std::nullopt;
    }
    return s;
}

fs::path composeAppSupportDir(const fs::path& base, const std::optional<QString>& company,
                              const std::optional<QString>& product, const QString& programStem) {
    fs::path dir = base;
    if (company) {
        dir /= company->toStdU16String();
    }
    dir /= (product ? *product : programStem).toStdU16String();
    return dir;
}

bool isCreatablePathLength(const fs::path& path) {
    return path.u16string().size() < 261;
}

namespace {

struct HostIdentity {
    fs::path base;
    QString company;
    QString product;
    QString programStem;
};

#ifdef _WIN32
QString versionString(const std::vector<BYTE>& info, const wchar_t* name) {
    // US English with the Windows Latin-1 code page first, then with Unicode.
    for (const wchar_t* block : {L"040904e4", L"040904b0"}) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), query.c_str(), &value, &length) && value && length > 0) {
            return QString::fromWCharArray(static_cast<const wchar_t*>(value));
        }
    }
    return {};
}

HostIdentity hostIdentity() {
    HostIdentity id;
    PWSTR roaming = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) || !roaming) {
        throw BoxError("The roaming application-data folder cannot be determined.");
    }
    id.base = fs::path(roaming);
    CoTaskMemFree(roaming);

    std::vector<wchar_t> module(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (n == 0) {
            throw BoxError("The program's file name cannot be determined.");
        }
        if (n < module.size()) {
            break;
        }
        module.resize(module.size() * 2);
    }
    const fs::path program(std::wstring(module.data(), n));
    id.programStem = QString::fromStdWString(program.stem().wstring());

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size > 0) {
        std::vector<BYTE> info(size);
        if (GetFileVersionInfoW(program.c_str(), 0, size, info.data())) {
            id.company = versionString(info, L"CompanyName");
            id.product = versionString(info, L"ProductName");
        }
    }
    return id;
}
#else
HostIdentity hostIdentity() {
    HostIdentity id;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) {
        id.base = fs::path(xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            throw BoxError("The user's data folder cannot be determined.");
        }
        id.base = fs::path(home) / ".local" / "share";
    }
    const auto& settings = build_settings::current();
    id.company = QString::fromStdString(settings.companyName);
    id.product = QString::fromStdString(settings.productName);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    id.programStem = QString::fromStdString(program.stem().string());
    return id;
}
#endif

}  // namespace

fs::path applicationSupportDirectory() {
    const HostIdentity id = hostIdentity();
    const fs::path dir = composeAppSupportDir(id.base, sanitiseDirectoryName(id.company),
                                              sanitiseDirectoryName(id.product), id.programStem);
    std::error_code ec;
    if (!fs::exists(dir, ec) && isCreatablePathLength(dir)) {
        fs::create_directories(dir, ec);
        if (ec) {
            throw BoxError("The application-support directory cannot be created: " + ec.message());
        }
    }
    return dir;
}

}  // namespace lumi::store
