// The credential store's stand-in: one file per app holding the pieces one per line, the
// whole file protected with data protection and replaced atomically.
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstdlib>

#include "auth/user_store.h"
#include "build_settings.h"
#include "os/data_protection.h"

namespace auth {
namespace {

// XDG_DATA_HOME is used only when it is an absolute path. Without HOME, the result is the relative
// path ".local/share", resolved against the working directory.
std::filesystem::path dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
}

// App names such as "[DEFAULT]" become file names of letters, digits, '-' and '_' only.
std::string fileNameOf(const std::string& appName) {
    // For example, "[DEFAULT]" becomes "DEFAULT" because brackets are dropped, "my app" becomes
    // "my%20app", and a name that leaves nothing becomes "app".
    std::string name;
    for (unsigned char c : appName) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            name += static_cast<char>(c);
        } else if (c != '[' && c != ']') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    return name.empty() ? std::string("app") : name;
}

class ProtectedFileStore final : public UserStore {
  public:
    // Each piece ends with '\n', so no piece may contain a newline. QSaveFile writes to a
    // temporary file and renames it only on commit, so a failed save leaves the previous file
    // whole.
    bool save(const std::string& appName, const std::vector<std::string>& pieces) override {
        std::string text;
        for (const auto& p : pieces) {
            text += p;
            text += '\n';
        }
        const auto sealed = os::protect(text);
        if (!sealed)
            return false;
        const auto path = userFilePath(appName);
        if (!QDir().mkpath(QString::fromStdString(path.parent_path().string())))
            return false;
        QSaveFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Readable and writable by the owner only.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(sealed.bytes.data(), static_cast<qint64>(sealed.bytes.size())) !=
            static_cast<qint64>(sealed.bytes.size())) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    }

    // A missing file or a failed unprotect gives nullopt. So does text whose last piece lacks its
    // '\n', which is treated as truncated. A file that held no pieces gives an empty vector.
    std::optional<std::vector<std::string>> load(const std::string& appName) override {
        QFile file(QString::fromStdString(userFilePath(appName).string()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray data = file.readAll();
        const auto opened = os::unprotect(std::string_view(data.constData(), data.size()));
        if (!opened)
            return std::nullopt;
        std::vector<std::string> pieces;
        size_t at = 0;
        while (at < opened.bytes.size()) {
            const size_t end = opened.bytes.find('\n', at);
            if (end == std::string::npos)
                return std::nullopt;
            pieces.push_back(opened.bytes.substr(at, end - at));
            at = end + 1;
        }
        return pieces;
    }

    void remove(const std::string& appName) override {
        std::error_code ec;
        // Errors are ignored, so removing a file that does not exist is not a failure.
        std::filesystem::remove(userFilePath(appName), ec);
    }
};

}  // namespace

// For example, the app "[DEFAULT]" maps to <data home>/<company>/<product>/firebase/DEFAULT.user.
std::filesystem::path userFilePath(const std::string& appName) {
    const auto& s = build_settings::current();
    return dataHome() / s.companyName / s.productName / "firebase" /
           (fileNameOf(appName) + ".user");
}

std::shared_ptr<UserStore> makeCredentialStore() {
    return std::make_shared<ProtectedFileStore>();
}

}  // namespace auth
