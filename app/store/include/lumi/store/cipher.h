#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumi::store {

class BinaryWriter;

// CRC-32 (IEEE 802.3) continued from `seed`: seed 0 gives the ordinary checksum.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t seed = 0);

// Fills `out` from the system's secure random source; throws BoxError when it fails.
void secureRandom(std::span<std::uint8_t> out);

// 32 bytes from the system's secure random source.
std::vector<std::uint8_t> generateSecureKey();

// AES-256-CBC with PKCS#7 padding and a fresh random IV per value; the IV goes in front of the
// ciphertext. Not thread-safe: one box, one thread.
class AesCipher {
  public:
    // Throws BoxError when the key is not exactly 32 bytes.
    explicit AesCipher(std::span<const std::uint8_t> key);
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;

    // The frame checksum seed of a box under this key: CRC-32 of SHA-256 of the key.
    std::uint32_t keyCrc() const { return keyCrc_; }

    static std::size_t encryptedSize(std::size_t plainSize);
    // Appends IV + ciphertext of `plain` to `out`, with a fresh IV.
    void encrypt(std::span<const std::uint8_t> plain, BinaryWriter& out) const;

    // An encrypting context of its own under the same key, for one worker thread.
    class Encryptor {
      public:
        explicit Encryptor(const AesCipher& cipher);
        ~Encryptor();
        Encryptor(const Encryptor&) = delete;
        Encryptor& operator=(const Encryptor&) = delete;
        // Writes `iv` (16 bytes) and the ciphertext of `plain` to `dst`, which has room for
        // encryptedSize(plain.size()) bytes. The IV must come from the secure random source.
        void encrypt(std::span<const std::uint8_t> plain, const std::uint8_t* iv,
                     std::uint8_t* dst);

      private:
        void* ctx_ = nullptr;
    };
    // Decrypts IV + ciphertext into `out` (replacing its content); throws BoxError on bad
    // padding or a ciphertext that is not whole blocks.
    void decrypt(std::span<const std::uint8_t> ivAndCipher, std::vector<std::uint8_t>& out) const;

    // A decrypting context of its own under the same key, for one worker thread.
    class Decryptor {
      public:
        explicit Decryptor(const AesCipher& cipher);
        ~Decryptor();
        Decryptor(const Decryptor&) = delete;
        Decryptor& operator=(const Decryptor&) = delete;
        void decrypt(std::span<const std::uint8_t> ivAndCipher, std::vector<std::uint8_t>& out);

      private:
        void* ctx_ = nullptr;
    };

  private:
    struct Contexts;
    std::unique_ptr<Contexts> ctx_;
    std::uint32_t keyCrc_ = 0;
};

}  // namespace lumi::store
