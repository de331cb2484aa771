/*
 * Works out the per-user folder where the application keeps its data. The path is a platform base
 * folder, then a company folder when there is one, then a product folder, or the program's own
 * name when there is no product. Each name is first made usable as a folder name.
 * applicationSupportDirectory gathers these names from the host, builds the path and creates the
 * folder when it is missing and the path is short enough.
 */
#include "lumi/store/app_support_dir.h"

#include "lumi/store/errors.h"

#include <system_error>

#ifdef _WIN32
#include "os/program_identity_win.h"
#else
#include <build_settings.h>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace lumi::store {

// Each character not allowed in a folder name becomes an underscore, so "A/B" becomes "A_B".
// Trailing whitespace and trailing dots are then trimmed, and the result is capped at 255 UTF-16
// units. Returns nullopt when nothing is left, for example for " .. ", and composeAppSupportDir
// then leaves that level out.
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
    // Spaces are trimmed before dots, so "Acme. " becomes "Acme", while "Acme ." keeps its space.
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

// A missing company adds no level. A missing product falls back to the program stem, giving
// base/Acme/Viewer or base/viewer.
fs::path composeAppSupportDir(const fs::path& base, const std::optional<QString>& company,
                              const std::optional<QString>& product, const QString& programStem) {
    fs::path dir = base;
    if (company) {
        dir /= company->toStdU16String();
    }
    dir /= (product ? *product : programStem).toStdU16String();
    return dir;
}

// The whole path, counted in UTF-16 code units, must be shorter than 261.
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
// The base is the roaming application-data folder. Company and product come from the program
// file's version strings; absent entries become empty text, which sanitiseDirectoryName turns into
// nullopt.
HostIdentity hostIdentity() {
    HostIdentity id;
    const auto roaming = os::roamingAppDataFolder();
    if (!roaming) {
        throw BoxError("The roaming application-data folder cannot be determined.");
    }
    id.base = *roaming;
    const auto program = os::programFile();
    if (!program) {
        throw BoxError("The program's file name cannot be determined.");
    }
    id.programStem = QString::fromStdWString(program->stem().wstring());
    id.company = QString::fromStdWString(os::versionString(*program, L"CompanyName").value_or(L""));
    id.product = QString::fromStdWString(os::versionString(*program, L"ProductName").value_or(L""));
    return id;
}
#else
// The base is XDG_DATA_HOME when it is set and not empty, else $HOME/.local/share. Company and
// product come from the build settings. The stem comes from the /proc/self/exe link, and the
// error_code overload of read_symlink yields an empty path when the link cannot be read.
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
    // An existing folder is returned as it is. A path at or over the length limit is returned
    // uncreated, with no error.
    if (!fs::exists(dir, ec) && isCreatablePathLength(dir)) {
        fs::create_directories(dir, ec);
        if (ec) {
            throw BoxError("The application-support directory cannot be created: " + ec.message());
        }
    }
    return dir;
}

}  // namespace lumi::store
