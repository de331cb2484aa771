// The Windows credential store: one generic entry per piece, named after the product, the app
// and the piece's number; the pieces of an app end at the first missing number.
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <string>

#include "auth/user_store.h"
#include "build_settings.h"

namespace auth {
namespace {

std::wstring widen(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring targetName(const std::string& appName, size_t index) {
    const auto& s = build_settings::current();
    return widen(s.companyName + "." + s.productName + "/firebase/" + appName + "/" +
                 std::to_string(index));
}

class CredentialStore final : public UserStore {
  public:
    bool save(const std::string& appName, const std::vector<std::string>& pieces) override {
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::wstring target = targetName(appName, i);
            CREDENTIALW cred{};
            cred.Type = CRED_TYPE_GENERIC;
            cred.TargetName = target.data();
            cred.CredentialBlobSize = static_cast<DWORD>(pieces[i].size());
            cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(pieces[i].data()));
            cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
            if (!CredWriteW(&cred, 0))
                return false;
        }
        // A shorter record than before must not pick up the old tail.
        for (size_t i = pieces.size();
             CredDeleteW(targetName(appName, i).c_str(), CRED_TYPE_GENERIC, 0); ++i) {
        }
        return true;
    }

    std::optional<std::vector<std::string>> load(const std::string& appName) override {
        std::vector<std::string> pieces;
        for (size_t i = 0;; ++i) {
            PCREDENTIALW cred = nullptr;
            if (!CredReadW(targetName(appName, i).c_str(), CRED_TYPE_GENERIC, 0, &cred))
                break;
            pieces.emplace_back(reinterpret_cast<const char*>(cred->CredentialBlob),
                                cred->CredentialBlobSize);
            CredFree(cred);
        }
        if (pieces.empty())
            return std::nullopt;
        return pieces;
    }

    void remove(const std::string& appName) override {
        for (size_t i = 0; CredDeleteW(targetName(appName, i).c_str(), CRED_TYPE_GENERIC, 0); ++i) {
        }
    }
};

}  // namespace

std::shared_ptr<UserStore> makeCredentialStore() {
    return std::make_shared<CredentialStore>();
}

}  // namespace auth
