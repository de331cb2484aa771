// Known answers of the store's cipher. The same vectors run against each backend (OpenSSL on
// Linux, the system's CNG on Windows), so both write and read the same bytes; the ciphertexts
// were made with the openssl command-line tool, outside this code.
#include <lumi/store/binary_io.h>
#include <lumi/store/cipher.h>
#include <lumi/store/errors.h>
#include <lumi/store/format.h>

#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using lumi::store::AesCipher;
using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes counting(std::uint8_t from, size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(from + i);
    }
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

const Bytes kKey = counting(0x00, 32);
const Bytes kIv = counting(0xa0, 16);

struct Vector {
    std::string plain;
    std::string cipherHex;  // without the IV in front
};

const Vector kVectors[] = {
    {"", "600d07a3b9b2c4e4082153d6d1707aa6"},
    {"Lumiprep", "2667f7f51cc47716a50216ca462fe387"},
    {"0123456789abcdef", "ce1cf3a4e3b87b139ba3cff10ace35b606d96b2e184bf22b73d31ba4be14d8c9"},
    {"The tests box holds questions.\n!",
     "982f34f069930d2fe0879f75392c05c8a2ec803a2e3cac2e93aa7065dffde8ca"
     "82c197209f289cb1b4d2f384021a74fd"},
};

Bytes withIv(const Bytes& iv, const Bytes& body) {
    Bytes out = iv;
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(CipherVectors, EncryptsToTheKnownBytes) {
    const AesCipher cipher(kKey);
    EXPECT_EQ(cipher.keyCrc(), 0xbe1d6680u);  // CRC-32 of SHA-256 of the key
    AesCipher::Encryptor encryptor(cipher);
    for (const auto& v : kVectors) {
        const Bytes plain = text(v.plain);
        Bytes out(AesCipher::encryptedSize(plain.size()));
        encryptor.encrypt(plain, kIv.data(), out.data());
        EXPECT_EQ(out, withIv(kIv, fromHex(v.cipherHex))) << '"' << v.plain << '"';
    }
}

TEST(CipherVectors, DecryptsTheKnownBytes) {
    const AesCipher cipher(kKey);
    AesCipher::Decryptor decryptor(cipher);
    for (const auto& v : kVectors) {
        const Bytes sealed = withIv(kIv, fromHex(v.cipherHex));
        Bytes out{1, 2, 3};  // replaced, not appended to
        cipher.decrypt(sealed, out);
        EXPECT_EQ(out, text(v.plain)) << '"' << v.plain << '"';
        Bytes again;
        decryptor.decrypt(sealed, again);
        EXPECT_EQ(again, text(v.plain));
    }
}

TEST(CipherVectors, FreshIvEachValue) {
    const AesCipher cipher(kKey);
    const Bytes plain = text("Lumiprep");
    lumi::store::BinaryWriter first;
    lumi::store::BinaryWriter second;
    cipher.encrypt(plain, first);
    cipher.encrypt(plain, second);
    const Bytes a(first.bytes().begin(), first.bytes().end());
    const Bytes b(second.bytes().begin(), second.bytes().end());
    ASSERT_EQ(a.size(), AesCipher::encryptedSize(plain.size()));
    EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
    Bytes back;
    cipher.decrypt(a, back);
    EXPECT_EQ(back, plain);
}

// Both ways of decrypting: the cipher's own, and a worker's decryptor, which checks the padding
// itself; the decryptor is used again after each refusal, as a load's next frame would.
struct Decrypter {
    const char* name;
    std::function<void(const AesCipher&, AesCipher::Decryptor&, const Bytes&, Bytes&)> decrypt;
};
const Decrypter kDecrypters[] = {
    {"cipher", [](const AesCipher& c, AesCipher::Decryptor&, const Bytes& in,
                  Bytes& out) { c.decrypt(in, out); }},
    {"decryptor", [](const AesCipher&, AesCipher::Decryptor& d, const Bytes& in,
                     Bytes& out) { d.decrypt(in, out); }},
};

// The empty value's one block decrypts to sixteen 0x10 bytes; changing the IV changes them.
TEST(CipherVectors, PadBlockRules) {
    const AesCipher cipher(kKey);
    const Bytes body = fromHex(kVectors[0].cipherHex);
    struct Case {
        std::uint8_t lastByte;  // what the last decrypted byte becomes
        bool valid;
        size_t plainSize;
    };
    const Case cases[] = {
        {0x10, true, 0},   // a whole block of padding: the empty value
        {0x01, true, 15},  // one byte of padding: fifteen 0x10 bytes remain
        {0x02, false, 0},  // two bytes of padding, but the one before is 0x10
        {0x00, false, 0},  // no padding
        {0x11, false, 0},  // more than a block
    };
    for (const auto& d : kDecrypters) {
        AesCipher::Decryptor decryptor(cipher);
        for (const auto& c : cases) {
            Bytes iv = kIv;
            iv[15] = static_cast<std::uint8_t>(iv[15] ^ 0x10 ^ c.lastByte);
            Bytes out;
            if (c.valid) {
                d.decrypt(cipher, decryptor, withIv(iv, body), out);
                EXPECT_EQ(out, Bytes(c.plainSize, 0x10)) << d.name;
            } else {
                EXPECT_THROW(d.decrypt(cipher, decryptor, withIv(iv, body), out),
                             lumi::store::BoxError)
                    << d.name << " " << int(c.lastByte);
            }
            // A refusal leaves nothing behind for the next value.
            const Bytes sealed = withIv(kIv, fromHex(kVectors[2].cipherHex));
            d.decrypt(cipher, decryptor, sealed, out);
            EXPECT_EQ(out, text(kVectors[2].plain)) << d.name;
        }
    }
}

TEST(CipherVectors, RefusesMalformedInput) {
    const AesCipher cipher(kKey);
    const Bytes sealed = withIv(kIv, fromHex(kVectors[2].cipherHex));
    Bytes wrongPadByte = sealed;
    // Flips the padding byte before the last one, through the block before it.
    wrongPadByte[wrongPadByte.size() - 18] ^= 0x01;
    const Bytes bad[] = {
        Bytes(),
        kIv,                                       // no block after the IV
        Bytes(sealed.begin(), sealed.end() - 1),   // not whole blocks
        Bytes(sealed.begin(), sealed.end() - 16),  // last block cut: 'f' is no padding
        wrongPadByte,                              // padding bytes that differ
    };
    for (const auto& d : kDecrypters) {
        AesCipher::Decryptor decryptor(cipher);
        for (const auto& b : bad) {
            Bytes out;
            EXPECT_THROW(d.decrypt(cipher, decryptor, b, out), lumi::store::BoxError)
                << d.name << " " << b.size() << " bytes";
        }
    }
    for (const size_t n : {size_t{0}, size_t{16}, size_t{31}, size_t{33}}) {
        EXPECT_THROW(AesCipher(Bytes(n, 1)), lumi::store::BoxError) << n;
    }
}

}  // namespace
