/*
 * Encrypts and decrypts store values with AES-256-CBC through OpenSSL, each ciphertext being an IV
 * followed by PKCS#7-padded blocks. An AesCipher keys one encrypting and one decrypting context
 * when it is built, and its own encrypt and decrypt only reset the IV on those shared contexts.
 * Encryptor and Decryptor copy a keyed context so each holds chaining state of its own; the
 * Decryptor runs without padding and checks the pad itself. secureRandom supplies both fresh keys
 * and the IV of each value.
 */
#include "lumi/store/cipher.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace lumi::store {

// Fills the span in chunks of at most 2^30 bytes because RAND_bytes takes an int length; an empty
// span makes no call at all.
void secureRandom(std::span<std::uint8_t> out) {
    std::uint8_t* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(left, 1u << 30));
        if (RAND_bytes(p, chunk) != 1) {
            throw BoxError("The secure random source failed.");
        }
        p += chunk;
        left -= static_cast<std::size_t>(chunk);
    }
}

// Returns a fresh random key of exactly the length the AesCipher constructor accepts.
std::vector<std::uint8_t> generateSecureKey() {
    std::vector<std::uint8_t> key(format::kKeySize);
    secureRandom(key);
    return key;
}

// If the constructor throws after ctx_ is set, ctx_ is still destroyed with the object's members,
// so contexts created up to that point are freed here.
struct AesCipher::Contexts {
    EVP_CIPHER_CTX* enc = nullptr;
    EVP_CIPHER_CTX* dec = nullptr;
    ~Contexts() {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
};

AesCipher::AesCipher(std::span<const std::uint8_t> key) {
    if (key.size() != format::kKeySize) {
        throw BoxError(messages::kKeyLength);
    }
    // keyCrc_ is a CRC-32 seeded with 0 over the SHA-256 digest of the key, not over the key bytes
    // themselves.
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(key.data(), key.size(), digest.data());
    keyCrc_ = crc32(digest, 0);

    ctx_ = std::make_unique<Contexts>();
    ctx_->enc = EVP_CIPHER_CTX_new();
    ctx_->dec = EVP_CIPHER_CTX_new();
    // The key schedule is set up once; each value only sets its IV.
    if (!ctx_->enc || !ctx_->dec ||
        EVP_EncryptInit_ex(ctx_->enc, EVP_aes_256_cbc(), nullptr, key.data(), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx_->dec, EVP_aes_256_cbc(), nullptr, key.data(), nullptr) != 1) {
        throw BoxError("The AES cipher could not be set up.");
    }
}

AesCipher::~AesCipher() = default;

// One block is always added, so a plaintext filling whole blocks still gets a block of padding:
// with a 16-byte IV and block, 20 bytes give 16 + (1 + 1) * 16 = 48, and 32 bytes give 16 + 3 * 16
// = 64.
std::size_t AesCipher::encryptedSize(std::size_t plainSize) {
    return format::kIvSize + (plainSize / format::kAesBlock + 1) * format::kAesBlock;
}

namespace {

// Keeps the size, plus the padding block added to it, inside the int lengths the EVP calls take.
void checkEncryptable(std::size_t plainSize) {
    if (plainSize > static_cast<std::size_t>(std::numeric_limits<int>::max() - 32)) {
        throw BoxError("A value is too large to be encrypted.");
    }
}

// Resets only the IV on the keyed context and writes the IV in front of the ciphertext. Any result
// whose length differs from encryptedSize is refused, so dst must hold exactly that many bytes.
void encryptWith(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> plain, const std::uint8_t* iv,
                 std::uint8_t* dst) {
    checkEncryptable(plain.size());
    std::memcpy(dst, iv, format::kIvSize);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) != 1 ||
        EVP_EncryptUpdate(ctx, dst + format::kIvSize, &written, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, dst + format::kIvSize + written, &tail) != 1 ||
        format::kIvSize + static_cast<std::size_t>(written + tail) !=
            AesCipher::encryptedSize(plain.size())) {
        throw BoxError("Encryption failed.");
    }
}

// Returns a new context that already carries the key schedule. On failure that context is freed
// before the throw.
EVP_CIPHER_CTX* copyContext(EVP_CIPHER_CTX* from) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CIPHER_CTX_copy(ctx, from) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        throw BoxError("The AES cipher could not be set up.");
    }
    return ctx;
}

}  // namespace

// Each value gets a fresh random IV, and commit is reached only after encryption has succeeded.
void AesCipher::encrypt(std::span<const std::uint8_t> plain, BinaryWriter& out) const {
    checkEncryptable(plain.size());
    std::uint8_t iv[format::kIvSize];
    secureRandom(iv);
    const std::size_t total = encryptedSize(plain.size());
    encryptWith(ctx_->enc, plain, iv, out.reserve(total));
    out.commit(total);
}

// The copied context lets this Encryptor set its own IVs without touching the cipher's shared
// context.
AesCipher::Encryptor::Encryptor(const AesCipher& cipher) : ctx_(copyContext(cipher.ctx_->enc)) {}

AesCipher::Encryptor::~Encryptor() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
}

// The caller chooses the IV; dst needs room for encryptedSize(plain.size()) bytes.
void AesCipher::Encryptor::encrypt(std::span<const std::uint8_t> plain, const std::uint8_t* iv,
                                   std::uint8_t* dst) {
    encryptWith(static_cast<EVP_CIPHER_CTX*>(ctx_), plain, iv, dst);
}

namespace {

// Every malformed input ends in the same kBadPadding error: too short, not a whole number of
// blocks, too long for an int, or badly padded.
void decryptWith(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> ivAndCipher,
                 std::vector<std::uint8_t>& out) {
    const std::size_t n = ivAndCipher.size();
    if (n < format::kIvSize + format::kAesBlock || (n - format::kIvSize) % format::kAesBlock != 0 ||
        n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw BoxError(messages::kBadPadding);
    }
    const std::uint8_t* iv = ivAndCipher.data();
    const std::uint8_t* body = iv + format::kIvSize;
    const int bodySize = static_cast<int>(n - format::kIvSize);
    // The buffer is one block longer than the body, because EVP_DecryptUpdate may write up to a
    // block beyond its input before the final step trims the padding.
    out.resize(static_cast<std::size_t>(bodySize) + format::kAesBlock);
    int written = 0;
    int tail = 0;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) != 1 ||
        EVP_DecryptUpdate(ctx, out.data(), &written, body, bodySize) != 1 ||
        EVP_DecryptFinal_ex(ctx, out.data() + written, &tail) != 1) {
        throw BoxError(messages::kBadPadding);
    }
    // Drops the spare room and the padding that the final step removed.
    out.resize(static_cast<std::size_t>(written + tail));
}

}  // namespace

void AesCipher::decrypt(std::span<const std::uint8_t> ivAndCipher,
                        std::vector<std::uint8_t>& out) const {
    decryptWith(ctx_->dec, ivAndCipher, out);
}

// The decryptor's context runs without padding and is never given an IV: in CBC each block is
// decrypted and then combined with the ciphertext block before it, the IV being the one before
// the first. Decrypting the IV as a block of its own leaves the context chained to it, whatever
// came before, so a frame costs one pass over its bytes and no setting up; the padding is
// checked here as the finishing step would check it.
AesCipher::Decryptor::Decryptor(const AesCipher& cipher) : ctx_(copyContext(cipher.ctx_->dec)) {
    // A destructor does not run when its constructor throws, so the copied context is freed here.
    if (EVP_CIPHER_CTX_set_padding(static_cast<EVP_CIPHER_CTX*>(ctx_), 0) != 1) {
        EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
        throw BoxError("The AES cipher could not be set up.");
    }
}

AesCipher::Decryptor::~Decryptor() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
}

void AesCipher::Decryptor::decrypt(std::span<const std::uint8_t> ivAndCipher,
                                   std::vector<std::uint8_t>& out) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    const std::size_t n = ivAndCipher.size();
    if (n < format::kIvSize + format::kAesBlock || (n - format::kIvSize) % format::kAesBlock != 0 ||
        n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw BoxError(messages::kBadPadding);
    }
    const int bodySize = static_cast<int>(n - format::kIvSize);
    out.resize(static_cast<std::size_t>(bodySize));
    std::uint8_t chained[format::kIvSize];
    int skipped = 0;
    int written = 0;
    // The first call decrypts the IV into a scratch block that is thrown away; it only primes the
    // chaining. With padding off, each call must return exactly its input length.
    if (EVP_DecryptUpdate(ctx, chained, &skipped, ivAndCipher.data(),
                          static_cast<int>(format::kIvSize)) != 1 ||
        EVP_DecryptUpdate(ctx, out.data(), &written, ivAndCipher.data() + format::kIvSize,
                          bodySize) != 1 ||
        skipped != static_cast<int>(format::kIvSize) || written != bodySize) {
        throw BoxError(messages::kBadPadding);
    }
    // PKCS#7: the last byte counts the padding bytes, 1 to a whole block, each equal to it.
    const std::uint8_t pad = out.back();
    if (pad == 0 || pad > format::kAesBlock) {
        throw BoxError(messages::kBadPadding);
    }
    // For pad 3, the last three bytes must each be 3. out holds at least one block, so out.size()
    // - pad cannot underflow.
    for (std::size_t i = out.size() - pad; i < out.size(); ++i) {
        if (out[i] != pad) {
            throw BoxError(messages::kBadPadding);
        }
    }
    out.resize(out.size() - pad);
}

}  // namespace lumi::store
