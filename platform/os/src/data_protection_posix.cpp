// AES-256-GCM under a random per-user key: the same contract as the Windows data-protection API
// (only this user, on this machine, can read the bytes back).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "os/data_protection.h"
#ifdef LUMI_OS_TESTING
#include "os/testing/key_steps.h"
#endif

namespace os {

#ifdef LUMI_OS_TESTING
namespace testing {
namespace {
// The observer lives in a function-local static, made on first use. An empty observer means no
// step is reported.
KeyStepObserver& keyStepObserver() {
    static KeyStepObserver o;
    return o;
}
}  // namespace
// Replaces the observer; passing an empty function turns reporting off again.
void setKeyStepObserver(KeyStepObserver observer) {
    keyStepObserver() = std::move(observer);
}
}  // namespace testing
#endif

namespace {

// The steps that decide what a power loss leaves of a new key, shown to the test build's
// observer.
enum class Step { FlushFile, Link, FlushFolder };

// Translates the file's own Step into the test seam's KeyStep and reports it when an observer is
// set. In other builds it does nothing, so both parameters are marked maybe_unused.
void observe([[maybe_unused]] Step step, [[maybe_unused]] const std::filesystem::path& path) {
#ifdef LUMI_OS_TESTING
    if (const auto& o = testing::keyStepObserver()) {
        using testing::KeyStep;
        o(step == Step::FlushFile ? KeyStep::FlushFile
          : step == Step::Link    ? KeyStep::Link
                                  : KeyStep::FlushFolder,
          path);
    }
#endif
}

// Protected output is kMagic (4 bytes), a 12-byte nonce, ciphertext as long as the input, then a
// 16-byte GCM tag. An empty input gives 4 + 12 + 0 + 16 = 32 bytes, the least unprotect accepts.
// kMagic also opens the associated data.
constexpr std::string_view kMagic = "LDP1";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFileName = "data-protection.key";

using Key = std::array<unsigned char, kKeySize>;

// Builds a failed result: ok stays false and bytes stay empty, so callers only supply the message
// and the reason.
ProtectResult failure(std::string message, Failure why) {
    ProtectResult r;
    r.error = std::move(message);
    r.failure = why;
    return r;
}

// XDG_CONFIG_HOME counts only when it is absolute; an empty or relative value falls back to
// $HOME/.config. With HOME unset the result is the relative path ".config".
std::filesystem::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

// Binds the output to this machine and this account besides the key itself, so that a copied
// home folder is not enough to read it elsewhere.
std::string associatedData() {
    // The associated data is kMagic, the first line of /etc/machine-id, a slash and the numeric
    // user id, e.g. "LDP1", the id, then "/1000" for uid 1000. If the file cannot be read the id
    // part is empty. protect and unprotect must build it identically, or the tag check fails.
    std::string aad(kMagic);
    std::ifstream machineId("/etc/machine-id");
    std::string id;
    std::getline(machineId, id);
    aad += id;
    aad += '/';
    aad += std::to_string(::getuid());
    return aad;
}

// The key file must hold exactly kKeySize raw bytes. ENOENT on open gives missingKey, any other
// open or read error gives unreadableKey, and a wrong length gives damagedKey. The error texts
// carry no key bytes.
bool readKey(const std::filesystem::path& path, Key& key, std::string& error, Failure& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? Failure::missingKey : Failure::unreadableKey;
        error = errno == ENOENT
                    ? "no data-protection key for this user"
                    : std::string("cannot read the data-protection key: ") + std::strerror(errno);
        return false;
    }
    // One byte more than a key is read so that a longer file is caught: a 33-byte file gives total
    // 33, not 32. Reading stops at end of file, on an error, or when the buffer is full.
    std::array<unsigned char, kKeySize + 1> buffer{};
    ssize_t total = 0;
    int readErrno = 0;
    while (total < static_cast<ssize_t>(buffer.size())) {
        ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readErrno = errno;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    // Each failing path wipes the buffer first, since it may hold part of a key.
    if (readErrno != 0) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        why = Failure::unreadableKey;
        error = std::string("cannot read the data-protection key: ") + std::strerror(readErrno);
        return false;
    }
    // Both a short file (e.g. 31 bytes) and a long one (33) end up here as damaged.
    if (total != static_cast<ssize_t>(kKeySize)) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        why = Failure::damagedKey;
        error = "the data-protection key file is damaged";
        return false;
    }
    // The stack buffer is wiped after the copy; the caller's KeyGuard wipes the key itself.
    std::memcpy(key.data(), buffer.data(), kKeySize);
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return true;
}

// write may take only part of the data, so it loops; EINTR retries, and a zero or negative count
// stops with false.
bool writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Puts a folder's entries on the disk; best effort, since by then the key is in place and works
// whatever the answer.
void flushFolder(const std::filesystem::path& folder) {
    // The observer sees the step before the flush, even when opening the folder then fails. fsync
    // is retried only on EINTR; any other outcome is ignored.
    observe(Step::FlushFolder, folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

// Creates the key on first use. The new key is written to a private temporary file and then
// linked into place, which fails if another process got there first; its key wins and is read.
bool loadOrCreateKey(Key& key, std::string& error, Failure& why) {
    // A key that reads well is used as is. Only a missing key leads to creating one; a damaged or
    // unreadable key is reported unchanged, so an existing file is never overwritten here.
    const auto path = dataProtectionKeyPath();
    if (readKey(path, key, error, why))
        return true;
    if (why != Failure::missingKey)
        return false;
    // From here on, failures come from making or storing a key and are reported as other.
    why = Failure::other;

    // The folders made here need their own names on the disk as much as the key does.
    std::vector<std::filesystem::path> made;
    // Records, deepest first, each folder on the way up that does not exist yet, stopping at the
    // root or an empty path. Each is flushed later through its parent so that its name reaches the
    // disk.
    for (auto folder = path.parent_path(); !folder.empty() && folder != folder.parent_path() &&
                                           !std::filesystem::exists(folder);
         folder = folder.parent_path()) {
        made.push_back(folder);
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create the folder of the data-protection key: " + ec.message();
        return false;
    }
    ::chmod(path.parent_path().c_str(), 0700);

    // fresh is wiped right after it is written, whatever the outcome.
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
        error = "no secure random source";
        return false;
    }
    // mkstemp replaces the six X characters with a unique name in the key's own folder, so the
    // later link stays on one file system.
    std::string tmpl = (path.parent_path() / ".data-protection.XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());  // mode 0600
    if (fd < 0) {
        error = std::string("cannot write the data-protection key: ") + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    // The bytes and their fsync must both succeed before the link; otherwise the temporary file is
    // removed and nothing is linked.
    bool written = writeAll(fd, fresh.data(), fresh.size());
    observe(Step::FlushFile, tmpl);
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!written) {
        ::unlink(tmpl.c_str());
        error = "cannot write the data-protection key";
        return false;
    }
    // link, unlike rename, fails with EEXIST instead of replacing a file, so two processes making
    // keys at once never overwrite each other. The temporary name is unlinked either way, leaving
    // only the key path.
    observe(Step::Link, path);
    int linked = ::link(tmpl.c_str(), path.c_str());
    // errno is saved before unlink, which could change it.
    int linkErrno = errno;
    ::unlink(tmpl.c_str());
    // EEXIST counts as success: the path now holds another process's key, which is read below.
    if (linked != 0 && linkErrno != EEXIST) {
        error = std::string("cannot store the data-protection key: ") + std::strerror(linkErrno);
        return false;
    }
    // A link is on the disk only once its folder is, and the secure-storage file sealed with
    // this key will be: a power loss must not keep that file and lose the key. Also when
    // another process linked first, whose flush may not have happened yet.
    flushFolder(path.parent_path());
    // Each newly made folder is flushed through its parent, so the chain of names from the
    // existing ancestor down reaches the disk.
    for (const auto& folder : made) {
        flushFolder(folder.parent_path());
    }
    // The key is read back from its final path rather than taken from fresh, so in a race both
    // processes end up with the winner's key.
    return readKey(path, key, error, why);
}

// Owns the OpenSSL context and frees it on every return path. ctx is null when allocation fails,
// which callers check first.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Wipes the referenced key when the scope ends, on success and failure alike.
struct KeyGuard {
    Key& key;
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

}  // namespace

// With XDG_CONFIG_HOME unset, HOME=/home/u, company "C" and product "P", this is
// /home/u/.config/C/P/data-protection.key.
std::filesystem::path dataProtectionKeyPath() {
    const auto& s = build_settings::current();
    return configHome() / s.companyName / s.productName / kKeyFileName;
}

// Returns true without touching anything unless readKey reports damagedKey, so a good, missing or
// unreadable key stays.
bool replaceDamagedKey(std::string* error) {
    const auto path = dataProtectionKeyPath();
    Key key{};
    KeyGuard guard{key};
    std::string reason;
    Failure why = Failure::none;
    if (readKey(path, key, reason, why) || why != Failure::damagedKey) {
        return true;
    }
    // A file already gone (ENOENT) counts as removed. error may be null; then only false is
    // returned.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        if (error != nullptr) {
            *error = std::string("cannot remove the damaged data-protection key: ") +
                     std::strerror(errno);
        }
        return false;
    }
    return true;
}

// Loads or creates the key, draws a fresh random nonce on each call, and encrypts into one buffer
// laid out as magic, nonce, ciphertext, tag.
ProtectResult protect(std::string_view plain) {
    Key key{};
    KeyGuard guard{key};
    std::string error;
    Failure why = Failure::other;
    if (!loadOrCreateKey(key, error, why))
        return failure(error, why);

    std::array<unsigned char, kNonceSize> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        return failure("no secure random source", Failure::other);
    }
    const std::string aad = associatedData();

    std::string out;
    // A 10-byte input gives 4 + 12 + 10 + 16 = 42 bytes.
    out.resize(kMagic.size() + kNonceSize + plain.size() + kTagSize);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(p, kMagic.data(), kMagic.size());
    std::memcpy(p + kMagic.size(), nonce.data(), kNonceSize);
    // GCM ciphertext is as long as the plaintext, so encryption writes straight into the output
    // and the tag lands right after it at body + plain.size().
    unsigned char* body = p + kMagic.size() + kNonceSize;

    CipherCtx c;
    int len = 0;
    int tail = 0;
    // The IV length is set before the key and nonce are supplied; the associated data goes in with
    // a null output buffer before the plaintext. The chain stops at the first step that fails.
    bool ok =
        c.ctx != nullptr &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, body + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
    if (!ok)
        return failure("encryption failed", Failure::other);
    ProtectResult r;
    r.ok = true;
    r.bytes = std::move(out);
    return r;
}

// The shape is checked before the key is touched: anything under 32 bytes or not starting with
// kMagic is damagedData. unprotect only reads the key and never creates one, so a missing key file
// gives missingKey.
ProtectResult unprotect(std::string_view data) {
    if (data.size() < kMagic.size() + kNonceSize + kTagSize ||
        data.substr(0, kMagic.size()) != kMagic) {
        return failure("the data is not in the protected form", Failure::damagedData);
    }
    Key key{};
    KeyGuard guard{key};
    std::string error;
    Failure why = Failure::other;
    if (!readKey(dataProtectionKeyPath(), key, error, why))
        return failure(error, why);

    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned char* nonce = p + kMagic.size();
    const unsigned char* body = nonce + kNonceSize;
    // A 42-byte input leaves a body of 42 - 4 - 12 - 16 = 10 bytes.
    const size_t bodySize = data.size() - kMagic.size() - kNonceSize - kTagSize;
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), body + bodySize, kTagSize);
    const std::string aad = associatedData();

    std::string out(bodySize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    CipherCtx c;
    int len = 0;
    int tail = 0;
    // The tag is set before DecryptFinal_ex, which verifies it. A wrong key, changed bytes, a
    // different machine id or a different uid all fail there in the same way.
    bool ok =
        c.ctx != nullptr &&
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, o, &len, body, static_cast<int>(bodySize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, o + len, &tail) == 1;
    // Wipes the plaintext, which failed verification, before returning.
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return failure("the data was changed or protected by another user or machine",
                       Failure::damagedData);
    }
    ProtectResult r;
    r.ok = true;
    r.bytes = std::move(out);
    return r;
}

}  // namespace os
