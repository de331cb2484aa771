#include "store_test_support.h"

#include <lumi/store/binary_io.h>
#include <lumi/store/box_file.h>
#include <lumi/store/cipher.h>
#include <lumi/store/errors.h>
#include <lumi/store/frames.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

namespace store_test {
namespace {

namespace fs = std::filesystem;

ByteVec frameOf(const Key& key, const Value* value, const AesCipher* cipher = nullptr) {
    TypeRegistry registry;
    BinaryWriter out;
    writeFrame(out, key, value, cipher, registry);
    return ByteVec(out.bytes().begin(), out.bytes().end());
}

// A frame around arbitrary content with a correct length and checksum.
ByteVec rawFrame(const ByteVec& content, std::uint32_t seed = 0) {
    ByteVec f(4);
    const auto length = static_cast<std::uint32_t>(content.size() + 8);
    std::memcpy(f.data(), &length, 4);
    f.insert(f.end(), content.begin(), content.end());
    const std::uint32_t crc = crc32(f, seed);
    f.resize(f.size() + 4);
    std::memcpy(f.data() + f.size() - 4, &crc, 4);
    return f;
}

ByteVec concat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Recovery {
    const char* name;
    // Turns the three good frames a, b, c into the file on disk.
    std::function<ByteVec(const ByteVec&, const ByteVec&, const ByteVec&)> file;
    std::vector<std::string> keysLeft;
    bool message;
    std::size_t sizeAfter;  // in frames: 0, 1, 2 or 3 of a, b, c
};

TEST(BoxLoad, DamagedTailIsCutOffAtTheFirstBadFrame) {
    const Value one(1), two("two"), three(ValueList{Value(3)});
    const ByteVec a = frameOf("a", &one), b = frameOf("b", &two), c = frameOf("c", &three);
    auto sizeOf = [&](std::size_t frames) {
        const std::size_t sizes[] = {0, a.size(), a.size() + b.size(),
                                     a.size() + b.size() + c.size()};
        return sizes[frames];
    };
    const Recovery cases[] = {
        {"intact",
         [](auto& a, auto& b, auto& c) {
             return concat({a, b, c});
         },
         {"a", "b", "c"},
         false,
         3},
        {"last frame lacks its final byte",
         [](auto& a, auto& b, auto& c) {
             return concat({a, b, ByteVec(c.begin(), c.end() - 1)});
         },
         {"a", "b"},
         true,
         2},
        {"one stray byte",
         [](auto& a, auto& b, auto& c) {
             return concat({a, b, c, {0x01}});
         },
         {"a", "b", "c"},
         true,
         3},
        {"three stray bytes",
         [](auto& a, auto& b, auto& c) {
             return concat({a, b, c, {0x09, 0x00, 0x00}});
         },
         {"a", "b", "c"},
         true,
         3},
        {"length field of 7",
         [](auto& a, auto& b, auto& c) {
             ByteVec bad = c;
             bad[0] = 7;
             return concat({a, b, bad});
         },
         {"a", "b"},
         true,
         2},
        {"length beyond the end",
         [](auto& a, auto& b, auto& c) {
             ByteVec bad = b;
             bad[0] = static_cast<std::uint8_t>(bad[0] + 100);
             return concat({a, bad, c});
         },
         {"a"},
         true,
         1},
        {"checksum mismatch",
         [](auto& a, auto& b, auto& c) {
             ByteVec bad = b;
             bad[bad.size() - 6] ^= 0x40;
             return concat({a, bad, c});
         },
         {"a"},
         true,
         1},
        {"empty file", [](auto&, auto&, auto&) { return ByteVec{}; }, {}, false, 0},
    };
    for (const auto& c0 : cases) {
        TempStore ts;
        writeFile(ts.boxFile("log"), c0.file(a, b, c));
        ::testing::internal::CaptureStderr();
        Box& box = ts.open("log");
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> keys;
        for (const auto& k : box.keys()) {
            keys.push_back(k.asText());
        }
        EXPECT_EQ(keys, c0.keysLeft) << c0.name;
        EXPECT_EQ(err.find("Recovering corrupted box.") != std::string::npos, c0.message)
            << c0.name << ": " << err;
        EXPECT_EQ(fs::file_size(ts.boxFile("log")), sizeOf(c0.sizeAfter)) << c0.name;
        // The next append lands right after the surviving frames.
        run(box.put("d", Value(4)));
        ts.reopen();
        EXPECT_EQ(ts.open("log").get("d"), Value(4)) << c0.name;
    }
}

ByteVec encryptRaw(const ByteVec& key, const ByteVec& plainBlocks) {
    // Whole blocks without padding: the caller chooses the last byte, and so the padding seen
    // on decryption.
    ByteVec out(16, 0x24);  // fixed IV
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), out.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ByteVec body(plainBlocks.size() + 16);
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, body.data(), &n, plainBlocks.data(),
                      static_cast<int>(plainBlocks.size()));
    EVP_EncryptFinal_ex(ctx, body.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    body.resize(static_cast<std::size_t>(n + tail));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(BoxLoad, UndecodableFramesWithValidChecksumsFailTheOpen) {
    const ByteVec key = testKey(9);
    AesCipher cipher(key);
    ByteVec badPad{0x00, 0x01};  // none, then garbage ending in a padding byte of 0
    badPad.resize(16, 0x00);
    ByteVec goodPad{0x03, 0x01};
    goodPad.resize(16, 14);
    struct Case {
        const char* name;
        ByteVec content;
        bool encrypted;
        std::string message;
    };
    const Case cases[] = {
        {"key kind 2",
         {0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
         false,
         "Unsupported key type. Frame might be corrupted."},
        {"type byte without codec", {0x00, 0x01, 0x00, 0x00, 0x00, 0x28, 0x00}, false, ""},
        {"malformed UTF-8", {0x01, 0x01, 'k', 0x04, 0x01, 0x00, 0x00, 0x00, 0xFF}, false, ""},
        {"malformed UTF-8 key", {0x01, 0x01, 0xFF, 0x00}, false, ""},
        {"payload past the frame", {0x01, 0x01, 'k', 0x04, 0x50, 0x00, 0x00, 0x00, 'x'}, false, ""},
        {"bad padding", concat({{0x01, 0x01, 'k'}, encryptRaw(key, badPad)}), true,
         "Invalid or corrupted pad block"},
        {"ciphertext not whole blocks",
         {0x01, 0x01, 'k', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         true,
         "Invalid or corrupted pad block"},
    };
    for (const auto& c : cases) {
        TempStore ts;
        const ByteVec good = c.encrypted ? frameOf("ok", nullptr, &cipher) : frameOf("ok", nullptr);
        const ByteVec file = concat({good, rawFrame(c.content, c.encrypted ? cipher.keyCrc() : 0)});
        writeFile(ts.boxFile("bad"), file);
        OpenOptions options;
        if (c.encrypted) {
            options.cipher = Store::makeCipher(key);
        }
        try {
            run(ts.store->openBox("bad", options));
            ADD_FAILURE() << c.name << " opened";
        } catch (const BoxError& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message) << c.name;
            }
        }
        EXPECT_FALSE(ts.store->isBoxOpen("bad")) << c.name;
        EXPECT_EQ(readFile(ts.boxFile("bad")), file) << c.name;
    }

    // The same construction with valid padding opens: the cases above fail for their fault.
    TempStore ts;
    writeFile(ts.boxFile("good"),
              rawFrame(concat({{0x01, 0x01, 'k'}, encryptRaw(key, goodPad)}), cipher.keyCrc()));
    OpenOptions options;
    options.cipher = Store::makeCipher(key);
    EXPECT_EQ(run(ts.store->openBox("good", options))->get("k"), Value(true));
}

TEST(BoxLoad, ThreadedDecodingStopsWhereASingleThreadWould) {
    // Enough frames for several decoding threads; each case damages frames in different runs.
    constexpr std::size_t kFrames = 10000;
    std::vector<ByteVec> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const Value v("value " + std::to_string(i));
        frames.push_back(frameOf(static_cast<std::uint32_t>(i), &v));
    }
    const ByteVec badKind = rawFrame({0x02, 0x00, 0x00, 0x00, 0x00});
    struct Case {
        const char* name;
        std::vector<std::size_t> badChecksums;
        std::optional<std::size_t> undecodable;
        std::size_t loaded;  // frames before the stop
        bool throws;
    };
    const Case cases[] = {
        {"intact", {}, std::nullopt, kFrames, false},
        {"checksum fails late", {7000}, std::nullopt, 7000, false},
        {"two checksum failures", {9500, 2600}, std::nullopt, 2600, false},
        {"undecodable frame after the stop", {6000}, 9000, 6000, false},
        {"undecodable frame before the stop", {8000}, 3000, 0, true},
    };
    TypeRegistry registry;
    for (const auto& c : cases) {
        std::vector<ByteVec> damaged = frames;
        for (std::size_t i : c.badChecksums) {
            damaged[i].back() ^= 0xFF;
        }
        if (c.undecodable) {
            damaged[*c.undecodable] = badKind;
        }
        ByteVec file;
        std::vector<std::size_t> offsets;
        for (const auto& f : damaged) {
            offsets.push_back(file.size());
            file.insert(file.end(), f.begin(), f.end());
        }
        for (unsigned threads : {1u, 4u}) {
            std::vector<std::uint32_t> keys;
            try {
                const auto result = parseFrames(
                    file, nullptr, registry,
                    [&](LoadedFrame&& f) { keys.push_back(f.key.asInt()); }, threads);
                EXPECT_FALSE(c.throws) << c.name;
                EXPECT_EQ(keys.size(), c.loaded) << c.name << " with " << threads;
                EXPECT_EQ(result.validLength, c.loaded == kFrames ? file.size() : offsets[c.loaded])
                    << c.name;
                EXPECT_EQ(result.stoppedEarly, c.loaded != kFrames) << c.name;
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    ASSERT_EQ(keys[i], i) << c.name;
                }
            } catch (const BoxError& e) {
                EXPECT_TRUE(c.throws) << c.name << ": " << e.what();
                EXPECT_STREQ(e.what(), "Unsupported key type. Frame might be corrupted.");
            }
        }
    }
}

TEST(BoxLoad, PreparesFilesAroundAnInterruptedCompaction) {
    const Value kept("kept"), copied("copied");
    {
        // Box file and copy: the copy is discarded.
        TempStore ts;
        writeFile(ts.boxFile("p"), frameOf("v", &kept));
        writeFile(ts.home() / "p.boxc", frameOf("v", &copied));
        EXPECT_EQ(ts.open("p").get("v"), kept);
        EXPECT_FALSE(fs::exists(ts.home() / "p.boxc"));
    }
    {
        // Only the copy: it becomes the box file.
        TempStore ts;
        writeFile(ts.home() / "p.boxc", frameOf("v", &copied));
        ::testing::internal::CaptureStderr();
        Box& box = ts.open("p");
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Restoring compacted file."),
                  std::string::npos);
        EXPECT_EQ(box.get("v"), copied);
        EXPECT_FALSE(fs::exists(ts.home() / "p.boxc"));
        EXPECT_TRUE(fs::exists(ts.boxFile("p")));
    }
    {
        // Neither: an empty box file and a lock file appear.
        TempStore ts;
        EXPECT_TRUE(ts.open("p").isEmpty());
        EXPECT_EQ(fs::file_size(ts.boxFile("p")), 0u);
        EXPECT_TRUE(fs::exists(ts.home() / "p.lock"));
    }
}

TEST(BoxLoad, WrongOrMissingKeyEmptiesTheBox) {
    const ByteVec key = testKey(1);
    struct Case {
        const char* name;
        bool writeEncrypted;
        std::optional<ByteVec> readKey;
    };
    const Case cases[] = {
        {"another key", true, testKey(2)},
        {"encrypted box without a key", true, std::nullopt},
        {"plain box with a key", false, key},
    };
    for (const auto& c : cases) {
        TempStore ts;
        OpenOptions write;
        if (c.writeEncrypted) {
            write.cipher = Store::makeCipher(key);
        }
        Box& box = ts.open("secret", write);
        run(box.putAll({{"a", Value("alpha")}, {1, Value(2.5)}}));
        ASSERT_GT(fs::file_size(ts.boxFile("secret")), 0u);

        ts.reopen();
        OpenOptions read;
        if (c.readKey) {
            read.cipher = Store::makeCipher(*c.readKey);
        }
        ::testing::internal::CaptureStderr();
        Box& again = ts.open("secret", read);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(again.isEmpty()) << c.name;
        EXPECT_EQ(fs::file_size(ts.boxFile("secret")), 0u) << c.name;
    }

    TempStore ts;
    OpenOptions options;
    options.cipher = Store::makeCipher(key);
    run(ts.open("secret", options).putAll({{"a", Value("alpha")}, {1, Value(2.5)}}));
    const ByteVec onDisk = readFile(ts.boxFile("secret"));
    EXPECT_EQ(std::search(onDisk.begin(), onDisk.end(), std::begin("alpha"), std::end("alpha") - 1),
              onDisk.end());
    ts.reopen();
    Box& same = ts.open("secret", options);
    EXPECT_EQ(same.get("a"), Value("alpha"));
    EXPECT_EQ(same.get(1), Value(2.5));
}

}  // namespace
}  // namespace store_test
