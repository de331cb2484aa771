// The store's cipher on Windows: the system's own cryptography (CNG). It writes the same bytes
// as the OpenSSL backend (cipher.cpp) used elsewhere, so a box moves between the two.
#include "lumi/store/cipher.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace lumi::store {

namespace {

// An NTSTATUS counts as success when it is not negative, which includes informational codes.
bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// The AES provider, opened once for the process; CNG providers may be shared across threads.
BCRYPT_ALG_HANDLE aesCbcProvider() {
    // The lambda runs once. If opening the provider or setting CBC fails, the null handle is kept,
    // and every later makeKey throws without trying again.
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        }
        // The property is the wide-character mode string, and the size passed is its size in
        // bytes, terminator included.
        const auto* mode = reinterpret_cast<const UCHAR*>(BCRYPT_CHAIN_MODE_CBC);
        if (!succeeded(BCryptSetProperty(h, BCRYPT_CHAINING_MODE, const_cast<PUCHAR>(mode),
                                         sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
            BCryptCloseAlgorithmProvider(h, 0);
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        }
        return h;
    }();
    return provider;
}

// Opens a SHA-256 provider on each call. Both handles are released on every path before any error
// is thrown.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> digest{};
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    const bool ok =
        succeeded(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        succeeded(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
        succeeded(BCryptHashData(hash, const_cast<PUCHAR>(data.data()),
                                 static_cast<ULONG>(data.size()), 0)) &&
        succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash) {
        BCryptDestroyHash(hash);
    }
    if (alg) {
        BCryptCloseAlgorithmProvider(alg, 0);
    }
    if (!ok) {
        throw BoxError("The AES cipher could not be set up.");
    }
    return digest;
}

// The key object takes CBC mode from the shared provider; a missing provider and a failed key
// generation give the same error.
BCRYPT_KEY_HANDLE makeKey(std::span<const std::uint8_t> key) {
    BCRYPT_ALG_HANDLE provider = aesCbcProvider();
    BCRYPT_KEY_HANDLE h = nullptr;
    if (!provider || !succeeded(BCryptGenerateSymmetricKey(provider, &h, nullptr, 0,
                                                           const_cast<PUCHAR>(key.data()),
                                                           static_cast<ULONG>(key.size()), 0))) {
        throw BoxError("The AES cipher could not be set up.");
    }
    return h;
}

// Makes a separate key object from the same key, with chaining state of its own.
BCRYPT_KEY_HANDLE duplicateKey(void* from) {
    BCRYPT_KEY_HANDLE h = nullptr;
    if (!succeeded(BCryptDuplicateKey(static_cast<BCRYPT_KEY_HANDLE>(from), &h, nullptr, 0, 0))) {
        throw BoxError("The AES cipher could not be set up.");
    }
    return h;
}

// Accepts null, so owners that were never given a key can still call it.
void destroyKey(void* h) {
    if (h) {
        BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(h));
    }
}

// Uses the same limit as the OpenSSL backend, which keeps the size plus a padding block within int
// and ULONG.
void checkEncryptable(std::size_t plainSize) {
    if (plainSize > static_cast<std::size_t>(std::numeric_limits<int>::max() - 32)) {
        throw BoxError("A value is too large to be encrypted.");
    }
}

// CNG adds the PKCS#7 padding; the input is never the output, which not every implementation
// of the interface supports.
void encryptWith(void* key, std::span<const std::uint8_t> plain, const std::uint8_t* iv,
                 std::uint8_t* dst) {
    checkEncryptable(plain.size());
    // The body length excludes the IV: the plain size rounded up to whole blocks, with one extra
    // block when it is already whole.
    const std::size_t body = AesCipher::encryptedSize(plain.size()) - format::kIvSize;
    std::memcpy(dst, iv, format::kIvSize);
    // CNG advances the IV it is given: it gets a copy.
    std::uint8_t chain[format::kIvSize];
    std::memcpy(chain, iv, format::kIvSize);
    // For empty plaintext the call still gets a valid address, that of a local byte, with a length
    // of zero, and the padding alone fills the one block.
    std::uint8_t none = 0;
    ULONG written = 0;
    // BCRYPT_BLOCK_PADDING makes CNG append the PKCS#7 bytes; written must equal body exactly.
    if (!succeeded(BCryptEncrypt(static_cast<BCRYPT_KEY_HANDLE>(key),
                                 plain.empty() ? &none : const_cast<PUCHAR>(plain.data()),
                                 static_cast<ULONG>(plain.size()), nullptr, chain, sizeof(chain),
                                 dst + format::kIvSize, static_cast<ULONG>(body), &written,
                                 BCRYPT_BLOCK_PADDING)) ||
        written != body) {
        throw BoxError("Encryption failed.");
    }
}

// The padding is checked here rather than by CNG, so that a bad pad block is refused exactly as
// the OpenSSL backend refuses it.
void decryptWith(void* key, std::span<const std::uint8_t> ivAndCipher,
                 std::vector<std::uint8_t>& out) {
    // Applies the same size checks, with the same single error, as the OpenSSL backend.
    const std::size_t n = ivAndCipher.size();
    if (n < format::kIvSize + format::kAesBlock || (n - format::kIvSize) % format::kAesBlock != 0 ||
        n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw BoxError(messages::kBadPadding);
    }
    std::uint8_t chain[format::kIvSize];
    // The IV goes into a working buffer because CNG overwrites the IV buffer as it chains.
    std::memcpy(chain, ivAndCipher.data(), format::kIvSize);
    const std::size_t body = n - format::kIvSize;
    out.resize(body);
    // A key object of its own for each value: some implementations keep the chaining state of
    // the previous call when the next one brings the same IV, instead of starting from the IV.
    struct Once {
        BCRYPT_KEY_HANDLE h;
        ~Once() { destroyKey(h); }
    } once{duplicateKey(key)};
    ULONG written = 0;
    // With flags 0, CNG removes no padding, so out receives every decrypted byte, pad block
    // included.
    if (!succeeded(BCryptDecrypt(once.h,
                                 const_cast<PUCHAR>(ivAndCipher.data() + format::kIvSize),
                                 static_cast<ULONG>(body), nullptr, chain, sizeof(chain),
                                 out.data(), static_cast<ULONG>(body), &written, 0)) ||
        written != body) {
        throw BoxError(messages::kBadPadding);
    }
    // out holds at least one block, so out.end() - pad stays inside it. For pad 3, the last three
    // bytes must each be 3, and three bytes are dropped.
    const std::uint8_t pad = out.back();
    if (pad == 0 || pad > format::kAesBlock ||
        !std::all_of(out.end() - pad, out.end(), [pad](std::uint8_t b) { return b == pad; })) {
        throw BoxError(messages::kBadPadding);
    }
    out.resize(body - pad);
}

}  // namespace

// Chunks of at most 2^30 bytes fit the ULONG length. The system-preferred generator needs no
// algorithm handle, hence the null.
void secureRandom(std::span<std::uint8_t> out) {
    std::uint8_t* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(left, 1u << 30));
        if (!succeeded(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            throw BoxError("The secure random source failed.");
        }
        p += chunk;
        left -= chunk;
    }
}

// Returns a fresh random key of exactly the length the constructor accepts.
std::vector<std::uint8_t> generateSecureKey() {
    std::vector<std::uint8_t> key(format::kKeySize);
    secureRandom(key);
    return key;
}

// One CNG key object serves both directions. It is destroyed with the cipher, including when
// construction throws after ctx_ is set.
struct AesCipher::Contexts {
    void* key = nullptr;
    ~Contexts() { destroyKey(key); }
};

AesCipher::AesCipher(std::span<const std::uint8_t> key) {
    if (key.size() != format::kKeySize) {
        throw BoxError(messages::kKeyLength);
    }
    // As in the OpenSSL backend, keyCrc_ is a CRC-32 seeded with 0 over the SHA-256 digest, so
    // both backends derive the same value from the same key.
    keyCrc_ = crc32(sha256(key), 0);
    ctx_ = std::make_unique<Contexts>();
    ctx_->key = makeKey(key);
}

AesCipher::~AesCipher() = default;

std::size_t AesCipher::encryptedSize(std::size_t plainSize) {
    return format::kIvSize + (plainSize / format::kAesBlock + 1) * format::kAesBlock;
}

// Each value gets a fresh random IV, and commit is reached only after encryption has succeeded.
void AesCipher::encrypt(std::span<const std::uint8_t> plain, BinaryWriter& out) const {
    checkEncryptable(plain.size());
    std::uint8_t iv[format::kIvSize];
    secureRandom(iv);
    const std::size_t total = encryptedSize(plain.size());
    encryptWith(ctx_->key, plain, iv, out.reserve(total));
    out.commit(total);
}

// The Encryptor works on its own duplicate of the key object rather than on the cipher's shared
// one.
AesCipher::Encryptor::Encryptor(const AesCipher& cipher) : ctx_(duplicateKey(cipher.ctx_->key)) {}

AesCipher::Encryptor::~Encryptor() {
    destroyKey(ctx_);
}

void AesCipher::Encryptor::encrypt(std::span<const std::uint8_t> plain, const std::uint8_t* iv,
                                   std::uint8_t* dst) {
    encryptWith(ctx_, plain, iv, dst);
}

void AesCipher::decrypt(std::span<const std::uint8_t> ivAndCipher,
                        std::vector<std::uint8_t>& out) const {
    // decryptWith decrypts with a further duplicate of the key, so the shared key object itself is
    // never given a decryption.
    decryptWith(ctx_->key, ivAndCipher, out);
}

// Holds a duplicate of the cipher's key; each decrypt still works on a further duplicate made
// inside decryptWith.
AesCipher::Decryptor::Decryptor(const AesCipher& cipher) : ctx_(duplicateKey(cipher.ctx_->key)) {}

AesCipher::Decryptor::~Decryptor() {
    destroyKey(ctx_);
}

void AesCipher::Decryptor::decrypt(std::span<const std::uint8_t> ivAndCipher,
                                   std::vector<std::uint8_t>& out) {
    // Unlike the OpenSSL Decryptor, this does the same work as AesCipher::decrypt, including the
    // duplicate key and the padding check.
    decryptWith(ctx_, ivAndCipher, out);
}

}  // namespace lumi::store
