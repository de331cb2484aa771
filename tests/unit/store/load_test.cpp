/*
 * Tests loading box files. Frames are built by writeFrame or by hand, damaged on purpose, then
 * written into a TempStore's home or passed straight to parseFrames. The checks cover which
 * entries survive, where parsing stops, which LoadStop and report it gives, and how far the file
 * is cut back. Cases cover torn tails, bad lengths and checksums, undecodable frames that fail the
 * open, wrong or missing cipher keys, failing reads, interrupted compactions and the console
 * reporter's lines. Several tests parse on one and on four threads and require the same frames and
 * stop, including files whose values hold bytes that look like frames.
 */
#include "store_test_support.h"

#include <lumi/store/binary_io.h>
#include <lumi/store/box_file.h>
#include <lumi/store/cipher.h>
#include <lumi/store/coding.h>
#include <lumi/store/errors.h>
#include <lumi/store/frames.h>
#include <lumi/store/testing/faults.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace store_test {
namespace {

namespace fs = std::filesystem;

// Builds one frame with its own empty registry, so values passed here must not need a record
// adapter.
ByteVec frameOf(const Key& key, const Value* value, const AesCipher* cipher = nullptr) {
    TypeRegistry registry;
    BinaryWriter out;
    writeFrame(out, key, value, cipher, registry);
    return ByteVec(out.bytes().begin(), out.bytes().end());
}

// A frame around arbitrary content with a correct length and checksum.
ByteVec rawFrame(const ByteVec& content, std::uint32_t seed = 0) {
    // The length field is the content plus 8, counting itself and the checksum. The checksum
    // covers the length and the content, seeded as the caller asks; for an encrypted box that seed
    // is the cipher's keyCrc().
    ByteVec f(4);
    coding::encodeFixed32(f.data(), static_cast<std::uint32_t>(content.size() + 8));
    f.insert(f.end(), content.begin(), content.end());
    const std::uint32_t crc = crc32(f, seed);
    f.resize(f.size() + 4);
    coding::encodeFixed32(f.data() + f.size() - 4, crc);
    return f;
}

// Sets a length field in place, as a damaged disk would.
void setLength(ByteVec& frame, std::uint32_t length) {
    // Only the first four bytes change and the checksum is left as it was. Which check then fires
    // decides the stop: below, 7 gives BadLength and a length past the end gives TornTail.
    coding::encodeFixed32(frame.data(), length);
}

ByteVec concat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One damaged-file scenario and what the load must leave behind.
struct Recovery {
    const char* name;
    // Turns the three good frames a, b, c into the file on disk.
    std::function<ByteVec(const ByteVec&, const ByteVec&, const ByteVec&)> file;
    std::vector<std::string> keysLeft;
    // The stop the report must name; None means no report is expected at all.
    LoadStop stop;
    std::size_t sizeAfter;  // in frames: 0, 1, 2 or 3 of a, b, c
};

// The three frames hold an integer, a text and a list, so they differ in size and sizeOf can tell
// how many survived.
TEST(BoxLoad, DamagedTailIsCutOffAtTheFirstBadFrame) {
    const Value one(1), two("two"), three(ValueList{Value(3)});
    const ByteVec a = frameOf("a", &one), b = frameOf("b", &two), c = frameOf("c", &three);
    // sizeOf(n) is the byte length of the first n of a, b, c, which is the file size expected
    // after the cut.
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
         LoadStop::None,
         3},
        {"last frame lacks its final byte",
         [](auto& a, auto& b, auto& c) {
             return concat({a, b, ByteVec(c.begin(), c.end() - 1)});
         },
         {"a", "b"},
         LoadStop::TornTail,
         2},
        {"one stray byte",
         [](auto& a, auto& b, auto& c) {
             // A single byte cannot hold a four-byte length, so it is a torn tail after c, and c
             // is kept.
             return concat({a, b, c, {0x01}});
         },
         {"a", "b", "c"},
         LoadStop::TornTail,
         3},
        {"three stray bytes",
         [](auto& a, auto& b, auto& c) {
             // Three bytes are still short of a length field, even though the first one looks like
             // a small length.
             return concat({a, b, c, {0x09, 0x00, 0x00}});
         },
         {"a", "b", "c"},
         LoadStop::TornTail,
         3},
        {"length field of 7",
         [](auto& a, auto& b, auto& c) {
             // 7 is below the 8 bytes of length and checksum that any frame needs.
             ByteVec bad = c;
             setLength(bad, 7);
             return concat({a, b, bad});
         },
         {"a", "b"},
         LoadStop::BadLength,
         2},
        {"length beyond the end",
         [](auto& a, auto& b, auto& c) {
             ByteVec bad = b;
             // b's length now reaches one byte past the end of the file, so b is taken as torn and
             // the stop falls at b even though whole c bytes follow.
             setLength(bad, static_cast<std::uint32_t>(bad.size() + c.size() + 1));
             return concat({a, bad, c});
         },
         {"a"},
         LoadStop::TornTail,
         1},
        {"checksum mismatch",
         [](auto& a, auto& b, auto& c) {
             ByteVec bad = b;
             // Flips a bit six bytes from the end, inside b's value and before its checksum. The
             // frame is whole but fails its checksum, so b and c are dropped.
             bad[bad.size() - 6] ^= 0x40;
             return concat({a, bad, c});
         },
         {"a"},
         LoadStop::BadChecksum,
         1},
        {"empty file", [](auto&, auto&, auto&) { return ByteVec{}; }, {}, LoadStop::None, 0},
    };
    for (const auto& c0 : cases) {
        TempStore ts;
        const ByteVec file = c0.file(a, b, c);
        writeFile(ts.boxFile("log"), file);
        Box& box = ts.open("log");
        std::vector<std::string> keys;
        for (const auto& k : box.keys()) {
            keys.push_back(k.asText());
        }
        EXPECT_EQ(keys, c0.keysLeft) << c0.name;
        // LoadStop::None means a clean load, which files no report.
        if (c0.stop == LoadStop::None) {
            EXPECT_TRUE(ts.reports->loads.empty()) << c0.name;
        } else {
            ASSERT_EQ(ts.reports->loads.size(), 1u) << c0.name;
            const LoadReport& report = ts.reports->loads[0];
            EXPECT_EQ(report.box, "log");
            EXPECT_EQ(toString(report.stop), std::string(toString(c0.stop))) << c0.name;
            // offset is where the good frames end, and droppedBytes is everything from there to
            // the old end of the file.
            EXPECT_EQ(report.offset, sizeOf(c0.sizeAfter)) << c0.name;
            EXPECT_EQ(report.droppedBytes, file.size() - sizeOf(c0.sizeAfter)) << c0.name;
        }
        // The file on disk is cut back to the surviving frames, so a later load finds no damage.
        EXPECT_EQ(fs::file_size(ts.boxFile("log")), sizeOf(c0.sizeAfter)) << c0.name;
        // The next append lands right after the surviving frames.
        run(box.put("d", Value(4)));
        // Reopening reads "d" from the file rather than from memory.
        ts.reopen();
        EXPECT_EQ(ts.open("log").get("d"), Value(4)) << c0.name;
    }
}

// A batch is a run of frames that each stand alone: a crash that cuts one off keeps the entries
// that reached the file whole, whether the batch went down in one write or streamed in pieces.
TEST(BoxLoad, ABatchCutOffByACrashKeepsItsCompleteLeadingEntries) {
    struct Case {
        const char* what;
        int entries;
        bool encrypted;
    };
    const Case cases[] = {
        {"a small batch", 6, false},
        {"a large batch, streamed, encrypted", 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // options() builds fresh OpenOptions at each call. In the encrypted case each call makes a
        // new cipher from the same test key, and that cipher reads the same frames.
        const auto options = [&] {
            OpenOptions o;
            if (c.encrypted) {
                o.cipher = Store::makeCipher(testKey(5));
            }
            return o;
        };
        TempStore ts;
        Box& box = ts.open("cut", options());
        run(box.put("before", Value("kept")));
        Box::Entries batch;
        for (int i = 0; i < c.entries; ++i) {
            batch.emplace_back(i, Value("entry " + std::to_string(i)));
        }
        run(box.putAll(std::move(batch)));
        // Reopening closes the box, so its file is complete on disk before it is read back and
        // cut.
        ts.reopen();

        // Cut the file in the middle of the batch's entry `half`, as a crash mid-write would.
        std::vector<std::pair<std::size_t, std::uint32_t>> frames;
        // The intact file is parsed once only to learn each frame's offset and length. Frame 0 is
        // "before", so entry i is frame i + 1.
        const ByteVec file = readFile(ts.boxFile("cut"));
        const auto cipher = options().cipher;
        parseFrames(file, cipher.get(), ts.store->registry(),
                    [&](LoadedFrame&& f) { frames.emplace_back(f.offset, f.length); });
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.entries + 1));
        const int half = c.entries / 2;
        const auto& [offset, length] = frames[static_cast<std::size_t>(half) + 1];
        // Cuts halfway through entry half's frame. For 6 entries half is 3, so "before" and
        // entries 0 to 2 survive: 4 entries, which is half + 1.
        writeFile(ts.boxFile("cut"), ByteVec(file.begin(), file.begin() + offset + length / 2));

        Box& again = ts.open("cut", options());
        EXPECT_EQ(again.length(), half + 1);
        EXPECT_EQ(again.get("before"), Value("kept"));
        EXPECT_EQ(again.get(half - 1), Value("entry " + std::to_string(half - 1)));
        EXPECT_FALSE(again.contains(half));
        ASSERT_EQ(ts.reports->loads.size(), 1u);
        EXPECT_EQ(ts.reports->loads[0].stop, LoadStop::TornTail);
        // The torn frame goes entirely, so the file ends where entry half's frame began.
        EXPECT_EQ(fs::file_size(ts.boxFile("cut")), offset);
    }
}

// The result is a 16-byte IV followed by the ciphertext. With padding off, EncryptFinal adds
// nothing, so the input must be whole blocks and the output is 16 plus its size.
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
    // badPad is type byte 0 followed by 15 bytes that end in 0. A padding length of 0 is not valid
    // PKCS#7 padding, so decryption fails even though the checksum passes.
    ByteVec badPad{0x00, 0x01};  // none, then garbage ending in a padding byte of 0
    badPad.resize(16, 0x00);
    // goodPad is type byte 3 and byte 1, a true boolean, then 14 bytes of value 14, which is valid
    // padding, so the block decrypts to exactly that boolean; the check at the end expects true.
    ByteVec goodPad{0x03, 0x01};
    goodPad.resize(16, 14);
    struct Case {
        const char* name;
        ByteVec content;
        bool encrypted;
        std::string message;
    };
    // Content is everything between the length and the checksum: the key, then the value. "type
    // byte without codec" is integer key 1 followed by 0x28, which is 40, a record id no adapter
    // serves. "payload past the frame" claims a text of 0x50 bytes where only one follows. The
    // last case puts 17 bytes after the key: a 16-byte IV and one stray byte.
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
        // The good frame is a deletion of "ok", encrypted whenever the bad one is, so the stop
        // offset must equal its size.
        const ByteVec good = c.encrypted ? frameOf("ok", nullptr, &cipher) : frameOf("ok", nullptr);
        // Encrypted frames take the cipher's keyCrc() as checksum seed, so the bad frame's
        // checksum holds and only its decoding fails.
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
            // An empty message means any BoxError will do; the text is pinned only where its
            // wording is fixed.
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message) << c.name;
            }
        }
        // An undecodable frame fails the open and leaves the file byte for byte as it was, unlike
        // a torn tail or a bad checksum, which are cut off.
        EXPECT_FALSE(ts.store->isBoxOpen("bad")) << c.name;
        EXPECT_EQ(readFile(ts.boxFile("bad")), file) << c.name;
        // Reported at the frame that failed, with nothing dropped.
        ASSERT_EQ(ts.reports->loads.size(), 1u) << c.name;
        EXPECT_EQ(ts.reports->loads[0].stop, LoadStop::UndecodableValue) << c.name;
        EXPECT_EQ(ts.reports->loads[0].offset, good.size()) << c.name;
        EXPECT_EQ(ts.reports->loads[0].droppedBytes, 0u) << c.name;
        EXPECT_FALSE(ts.reports->loads[0].error.empty()) << c.name;
    }

    // The same construction with valid padding opens: the cases above fail for their fault.
    TempStore ts;
    writeFile(ts.boxFile("good"),
              rawFrame(concat({{0x01, 0x01, 'k'}, encryptRaw(key, goodPad)}), cipher.keyCrc()));
    OpenOptions options;
    options.cipher = Store::makeCipher(key);
    // The same key and construction with valid padding decodes to true, so the bad-padding case
    // fails for its padding alone.
    EXPECT_EQ(run(ts.store->openBox("good", options))->get("k"), Value(true));
}

TEST(BoxLoad, ThreadedDecodingStopsWhereASingleThreadWould) {
    // A file of many read chunks, for several decoding threads: frames of uneven sizes lie
    // across the chunks' edges, and one frame is larger than a chunk. Each case damages frames
    // in different places.
    constexpr std::size_t kFrames = 10000;
    constexpr std::size_t kLargeFrame = 4321;
    std::vector<ByteVec> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        // Frame i pads its value by 300 + (i * 37 mod 1500) bytes so sizes vary; frame 4321 pads
        // by 3 MiB.
        const std::size_t padding = i == kLargeFrame ? std::size_t{3} << 20 : 300 + i * 37 % 1500;
        const Value v("value " + std::to_string(i) + std::string(padding, 'x'));
        frames.push_back(frameOf(static_cast<std::uint32_t>(i), &v));
    }
    // A frame whose length and checksum are valid but whose key kind is 2, so only decoding it
    // fails.
    const ByteVec badKind = rawFrame({0x02, 0x00, 0x00, 0x00, 0x00});
    struct Case {
        const char* name;
        std::vector<std::size_t> badChecksums;
        std::optional<std::size_t> undecodable;
        std::optional<std::pair<std::size_t, std::uint32_t>> length;  // a frame's length field
        bool cutLastFrame;
        std::size_t loaded;  // frames before the stop
        LoadStop stop;
    };
    // clang-format off
    const Case cases[] = {
        {"intact", {}, std::nullopt, std::nullopt, false, kFrames, LoadStop::None},
        {"checksum fails late", {7000}, std::nullopt, std::nullopt, false, 7000,
         LoadStop::BadChecksum},
        {"two checksum failures", {9500, 2600}, std::nullopt, std::nullopt, false, 2600,
         LoadStop::BadChecksum},
        {"the large frame fails its checksum", {kLargeFrame}, std::nullopt, std::nullopt, false,
         kLargeFrame, LoadStop::BadChecksum},
        {"undecodable frame after the stop", {6000}, 9000, std::nullopt, false, 6000,
         LoadStop::BadChecksum},
        {"undecodable frame before the stop", {8000}, 3000, std::nullopt, false, 3000,
         LoadStop::UndecodableValue},
        {"a length below the smallest frame", {}, std::nullopt, {{5000, 7}}, false, 5000,
         LoadStop::BadLength},
        {"a length past the end of the file", {}, std::nullopt, {{9990, 0x7FFFFFFF}}, false, 9990,
         LoadStop::TornTail},
        {"the last frame cut off", {}, std::nullopt, std::nullopt, true, kFrames - 1,
         LoadStop::TornTail},
        {"a checksum failure before a cut tail", {1200}, std::nullopt, std::nullopt, true, 1200,
         LoadStop::BadChecksum},
    };
    // clang-format on
    TypeRegistry registry;
    for (const auto& c : cases) {
        // The earliest damage decides the stop. "two checksum failures" stops at 2600, not 9500. A
        // checksum failure at 6000 hides the undecodable frame at 9000, while the undecodable
        // frame at 3000 comes before the failure at 8000 and fails the decode instead.
        std::vector<ByteVec> damaged = frames;
        for (std::size_t i : c.badChecksums) {
            // Flipping the last byte changes the stored checksum, so the frame fails its check
            // while its length stays sound.
            damaged[i].back() ^= 0xFF;
        }
        if (c.undecodable) {
            damaged[*c.undecodable] = badKind;
        }
        if (c.length) {
            setLength(damaged[c.length->first], c.length->second);
        }
        ByteVec file;
        std::vector<std::size_t> offsets;
        for (const auto& f : damaged) {
            offsets.push_back(file.size());
            file.insert(file.end(), f.begin(), f.end());
        }
        if (c.cutLastFrame) {
            // Dropping the final byte tears the last frame.
            file.pop_back();
        }
        // Each damaged file is parsed on one thread and on four, and both must hand on the same
        // frames at the same offsets and stop in the same place.
        for (unsigned threads : {1u, 4u}) {
            std::vector<std::uint32_t> keys;
            std::vector<std::size_t> loadedOffsets;
            const auto result = parseFrames(
                file, nullptr, registry,
                [&](LoadedFrame&& f) {
                    keys.push_back(f.key.asInt());
                    loadedOffsets.push_back(f.offset);
                },
                threads);
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(threads) + " threads");
            EXPECT_EQ(keys.size(), c.loaded);
            // The stop offset is the start of the first frame not loaded, or the file size when
            // every frame loaded.
            const std::size_t stopAt = c.loaded == kFrames ? file.size() : offsets[c.loaded];
            EXPECT_EQ(result.validLength, stopAt);
            EXPECT_EQ(result.stop, c.stop);
            // An undecodable frame drops nothing, since the open fails and keeps the file; any
            // other stop drops everything from stopAt on.
            if (c.stop == LoadStop::UndecodableValue) {
                EXPECT_EQ(result.droppedBytes, 0u);
                EXPECT_EQ(result.error, "Unsupported key type. Frame might be corrupted.");
            } else {
                EXPECT_EQ(result.droppedBytes, file.size() - stopAt);
            }
            // Keys equal their index, so the frames must arrive in file order with no gap or
            // repeat.
            for (std::size_t i = 0; i < keys.size(); ++i) {
                ASSERT_EQ(keys[i], i);
                ASSERT_EQ(loadedOffsets[i], offsets[i]);
            }
        }
    }
}

TEST(BoxLoad, AFrameOfManyChunksFullOfHeaderLikeBytes) {
    // An index-like value larger than several read chunks: its counts and integers as doubles
    // hold runs that look like frame headers at almost every few bytes, so a chunk inside it
    // finds candidates everywhere and none of them is a frame. Small frames before and after.
    ValueMap index;
    // 72000 entries of eight integers each. Integers are written as doubles and each list carries
    // a count, so the value is full of byte runs that look like lengths.
    for (int test = 0; test < 72000; ++test) {
        IntList keys;
        for (int q = 0; q < 8; ++q) {
            keys.push_back(test * 8 + q);
        }
        index.emplace_back(Value("T" + std::to_string(test)), Value(std::move(keys)));
    }
    const Value large(std::move(index));
    std::vector<ByteVec> frames;
    for (std::uint32_t i = 0; i < 30; ++i) {
        const Value v("before " + std::to_string(i));
        frames.push_back(frameOf(i, &v));
    }
    const std::size_t largeAt = frames.size();
    frames.push_back(frameOf(std::uint32_t{1000}, &large));
    // Over 5 MiB, so the value spans several read chunks.
    ASSERT_GT(frames.back().size(), std::size_t{5} << 20);
    for (std::uint32_t i = 0; i < 3000; ++i) {
        const Value v("after " + std::to_string(i) + std::string(i % 700, 'y'));
        frames.push_back(frameOf(2000 + i, &v));
    }
    struct Case {
        const char* name;
        std::optional<std::size_t> badChecksum;  // the frame whose checksum fails
        bool cutInLarge;                         // the file ends inside the large frame
        std::size_t loaded;
        LoadStop stop;
    };
    const Case cases[] = {
        {"intact", std::nullopt, false, frames.size(), LoadStop::None},
        {"the large frame fails its checksum", largeAt, false, largeAt, LoadStop::BadChecksum},
        {"a frame after it fails", largeAt + 1500, false, largeAt + 1500, LoadStop::BadChecksum},
        {"the file ends inside it", std::nullopt, true, largeAt, LoadStop::TornTail},
    };
    TypeRegistry registry;
    for (const Case& c : cases) {
        ByteVec file;
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            offsets.push_back(file.size());
            file.insert(file.end(), frames[i].begin(), frames[i].end());
            // An empty optional matches no index. Otherwise the last checksum byte of that frame
            // is flipped.
            if (c.badChecksum == i) {
                file.back() ^= 0x5A;
            }
        }
        if (c.cutInLarge) {
            // The cut lands halfway into the large frame, so it and every later frame are gone.
            file.resize(offsets[largeAt] + frames[largeAt].size() / 2);
        }
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(threads) + " threads");
            std::vector<std::size_t> loaded;
            std::size_t largeEntries = 0;
            const ParseResult result = parseFrames(
                file, nullptr, registry,
                [&](LoadedFrame&& f) {
                    // The large frame is the largeAt-th one handed on, so its map size is recorded
                    // when that many have arrived.
                    if (loaded.size() == largeAt) {
                        largeEntries = f.value->toMap().size();
                    }
                    loaded.push_back(f.offset);
                },
                threads);
            EXPECT_EQ(result.stop, c.stop);
            ASSERT_EQ(loaded.size(), c.loaded);
            // The loaded offsets must be the file's own frame starts, so no candidate found inside
            // the large value was taken for a frame.
            EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), offsets.begin()));
            EXPECT_EQ(result.validLength,
                      c.loaded == frames.size() ? file.size() : offsets[c.loaded]);
            if (c.loaded > largeAt) {
                EXPECT_EQ(largeEntries, 72000u);
            }
        }
    }
}

TEST(BoxLoad, LargeBoxesParsedOnSeveralThreadsAtOnceEachGetTheirOwnFrames) {
    // The threads that help decode a large box serve every parse of the process: parses run at
    // the same time, one after another and one ending early each hand on their own frames only.
    struct File {
        ByteVec bytes;
        std::vector<std::size_t> offsets;
        std::size_t loadedBeforeStop;
    };
    // Values run from 600 to 1499 bytes. If bad lies within the file, that frame's checksum is
    // broken and loading stops before it.
    auto makeFile = [](std::uint32_t firstKey, std::size_t frames, std::size_t bad) {
        File f;
        for (std::size_t i = 0; i < frames; ++i) {
            const Value v(std::string(600 + i * 29 % 900, static_cast<char>('a' + i % 26)));
            ByteVec frame = frameOf(firstKey + static_cast<std::uint32_t>(i), &v);
            if (i == bad) {
                frame.back() ^= 0x01;
            }
            f.offsets.push_back(f.bytes.size());
            f.bytes.insert(f.bytes.end(), frame.begin(), frame.end());
        }
        // With bad set to kNone the minimum is the frame count, so every frame loads.
        f.loadedBeforeStop = std::min(bad, frames);
        return f;
    };
    // A bad index that no file reaches, so that file is intact.
    constexpr std::size_t kNone = ~std::size_t{0};
    // The third file stops at frame 1500, so one parse ends early while the others run on.
    const std::vector<File> files = {makeFile(0, 9000, kNone), makeFile(100000, 7000, kNone),
                                     makeFile(200000, 8000, 1500)};
    struct Outcome {
        std::vector<std::size_t> offsets;
        std::uint32_t firstKey = 0;
        bool keysInOrder = true;
        ParseResult result;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t finished = 0;
        std::vector<std::vector<Outcome>> outcomes;
    };
    constexpr int kRounds = 6;
    // The shared state sits in a shared_ptr that each thread holds too, so the threads can keep
    // writing to it if the wait below times out.
    auto shared = std::make_shared<Shared>();
    shared->outcomes.resize(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        // Each thread keeps what it reads alive itself, should the wait below give up on it.
        std::thread([shared, f, file = std::make_shared<File>(files[f])] {
            // Each thread parses its own file six times on four decoding threads. keysInOrder
            // turns false if a key is not firstKey plus its position, which a frame from another
            // parse would cause.
            TypeRegistry registry;
            std::vector<Outcome> outcomes;
            for (int round = 0; round < kRounds; ++round) {
                Outcome o;
                o.result = parseFrames(
                    file->bytes, nullptr, registry,
                    [&](LoadedFrame&& frame) {
                        if (o.offsets.empty()) {
                            o.firstKey = frame.key.asInt();
                        } else if (frame.key.asInt() != o.firstKey + o.offsets.size()) {
                            o.keysInOrder = false;
                        }
                        o.offsets.push_back(frame.offset);
                    },
                    4);
                outcomes.push_back(std::move(o));
            }
            // Results are published in one move under the mutex, finished is counted, and
            // notify_all wakes the waiting test.
            std::lock_guard lock(shared->mutex);
            shared->outcomes[f] = std::move(outcomes);
            ++shared->finished;
            shared->changed.notify_all();
        }).detach();
    }
    {
        std::unique_lock lock(shared->mutex);
        // Waits at most kWaitLimit for all three files; the predicate covers spurious wakeups.
        ASSERT_TRUE(shared->changed.wait_for(lock, lumi_test::kWaitLimit, [&] {
            return shared->finished == files.size();
        })) << "the parses did not end";
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        const File& file = files[f];
        ASSERT_EQ(shared->outcomes[f].size(), static_cast<std::size_t>(kRounds));
        for (const Outcome& o : shared->outcomes[f]) {
            SCOPED_TRACE("file " + std::to_string(f));
            // Keys of file f start at f * 100000, so a foreign first frame shows here.
            EXPECT_EQ(o.firstKey, f * 100000);
            EXPECT_TRUE(o.keysInOrder);
            EXPECT_EQ(o.offsets, std::vector<std::size_t>(
                                     file.offsets.begin(),
                                     file.offsets.begin() +
                                         static_cast<std::ptrdiff_t>(file.loadedBeforeStop)));
            const bool stops = file.loadedBeforeStop < file.offsets.size();
            EXPECT_EQ(o.result.stop, stops ? LoadStop::BadChecksum : LoadStop::None);
            EXPECT_EQ(o.result.validLength,
                      stops ? file.offsets[file.loadedBeforeStop] : file.bytes.size());
        }
    }
}

// A file's bytes as a source that gives at most `step` bytes a read and fails every read that
// reaches `failAt`, as a disk with a bad sector would.
class ChoppySource : public FrameSource {
  public:
    ChoppySource(const ByteVec& bytes, std::size_t step, std::size_t failAt)
        : bytes_(bytes), step_(step), failAt_(failAt) {}
    // Returns 0 at or past the end, otherwise at most step bytes. A read whose range would pass
    // failAt throws, so with failAt = size - 1 the read that reaches the last byte fails.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        n = std::min({n, step_, bytes_.size() - static_cast<std::size_t>(offset)});
        if (offset + n > failAt_) {
            throw BoxError("Could not read box file: bad sector");
        }
        std::memcpy(into, bytes_.data() + offset, n);
        return n;
    }
    std::uint64_t size() const override { return bytes_.size(); }

  private:
    // A reference, so the bytes must outlive the source.
    const ByteVec& bytes_;
    std::size_t step_;
    std::size_t failAt_;
};

TEST(BoxLoad, ReadsOfAnyLengthAndAReadThatFails) {
    // Many chunks' worth of frames, read on one thread and on several.
    constexpr std::size_t kFrames = 8000;
    ByteVec file;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const Value v(std::string(700 + i * 53 % 1900, static_cast<char>('a' + i % 26)));
        offsets.push_back(file.size());
        const ByteVec f = frameOf(static_cast<std::uint32_t>(i), &v);
        file.insert(file.end(), f.begin(), f.end());
    }
    // One past the end, so no read range can pass it and no read fails.
    const std::size_t never = file.size() + 1;
    struct Case {
        const char* name;
        std::size_t step;
        std::size_t failAt;
    };
    // Steps of 4094 and 12281 bytes make reads end at shifting places against the frames, some
    // inside length fields. A step of 2^30 limits reads only by their size, and the failure sits
    // 10 bytes into frame 4000 or on the final byte.
    const Case cases[] = {
        {"reads of one byte and more", 1 + 4093, never},
        {"reads that end inside a length field", 4093 * 3 + 2, never},
        {"a read fails halfway", std::size_t{1} << 30, offsets[kFrames / 2] + 10},
        {"the last read fails", std::size_t{1} << 30, file.size() - 1},
    };
    TypeRegistry registry;
    for (const Case& c : cases) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(threads) + " threads");
            ChoppySource source(file, c.step, c.failAt);
            std::vector<std::uint32_t> keys;
            std::optional<ParseResult> result;
            bool failed = false;
            try {
                result = parseFrames(
                    source, nullptr, registry,
                    [&](LoadedFrame&& f) {
                        ASSERT_EQ(f.offset, offsets[keys.size()]);
                        keys.push_back(f.key.asInt());
                    },
                    threads);
            } catch (const BoxError& e) {
                failed = true;
                EXPECT_STREQ(e.what(), "Could not read box file: bad sector");
            }
            EXPECT_EQ(failed, c.failAt != never);
            if (!failed) {
                EXPECT_EQ(keys.size(), kFrames);
                EXPECT_EQ(result->stop, LoadStop::None);
                EXPECT_EQ(result->validLength, file.size());
            }
            // Whatever was handed on came in order, and nothing from beyond a failed read.
            for (std::size_t i = 0; i < keys.size(); ++i) {
                ASSERT_EQ(keys[i], i);
            }
            if (failed) {
                // end is the byte after the last frame handed on. It must not pass failAt, so no
                // frame was handed on with bytes from the read that failed.
                const std::size_t end = keys.size() < kFrames ? offsets[keys.size()] : file.size();
                EXPECT_LE(end, c.failAt);
            }
        }
    }
}

TEST(BoxLoad, ValuesThatHoldFramesOfTheirOwnAreNotTakenForFrames) {
    // Each value is a byte list of whole, valid frames, as a copy of a box kept in a box would
    // be: read on several threads, wherever a chunk begins inside such a value, the frames are
    // still the file's own.
    ByteVec inner;
    // Inner frames are added until their run holds at least 5000 bytes.
    for (std::uint32_t k = 0; inner.size() < 5000; ++k) {
        const Value v("inner " + std::to_string(k));
        const ByteVec f = frameOf(k, &v);
        inner.insert(inner.end(), f.begin(), f.end());
    }
    constexpr std::size_t kFrames = 3000;
    ByteVec file;
    std::vector<std::size_t> offsets;
    // Each value drops (i * 7 mod 400) bytes from the end of the inner run, so value lengths vary
    // and most values end partway through an inner frame.
    for (std::size_t i = 0; i < kFrames; ++i) {
        // Frames of uneven sizes, so that the chunks begin at every place in a value.
        ByteVec bytes(inner.begin(),
                      inner.begin() + static_cast<std::ptrdiff_t>(inner.size() - i * 7 % 400));
        const Value v(std::move(bytes));
        offsets.push_back(file.size());
        const ByteVec f = frameOf(static_cast<std::uint32_t>(i), &v);
        file.insert(file.end(), f.begin(), f.end());
    }
    TypeRegistry registry;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<std::size_t> loaded;
        const ParseResult result = parseFrames(
            file, nullptr, registry,
            [&](LoadedFrame&& f) {
                ASSERT_EQ(f.key.asInt(), loaded.size());
                // The byte list must come back at the length written, so no inner frame was cut
                // out of it.
                ASSERT_EQ(f.value->toBytes().size(), inner.size() - loaded.size() * 7 % 400);
                loaded.push_back(f.offset);
            },
            threads);
        EXPECT_EQ(result.stop, LoadStop::None);
        EXPECT_EQ(result.validLength, file.size());
        EXPECT_EQ(loaded, offsets);
    }
}

// Sets the four bytes at `at` so that the CRC-32 of `bytes` (seed 0) is `want`: flipping a bit
// changes the CRC by a fixed amount, so the bits to flip are found by elimination.
void forceCrc(ByteVec& bytes, std::size_t at, std::uint32_t want) {
    // Zeroing the four bytes first fixes base, the CRC against which every flip is measured.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, std::uint8_t{0});
    const std::uint32_t base = crc32(bytes, 0);
    // Over a fixed length the CRC is affine in the input bits, so the change from any set of flips
    // is the XOR of the single-bit changes.
    std::array<std::uint32_t, 32> basis{};  // by highest bit: a change the CRC can take
    std::array<std::uint32_t, 32> flips{};  // the bits of the four bytes that make it
    for (int i = 0; i < 32; ++i) {
        bytes[at + i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        std::uint32_t change = crc32(bytes, 0) ^ base;
        bytes[at + i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        std::uint32_t bits = 1u << i;
        // Reduces the change by the basis from the top bit down. If it reaches an empty slot it
        // becomes a new basis entry with the flips that make it; if it reduces to zero it adds
        // nothing.
        for (int b = 31; b >= 0 && change != 0; --b) {
            if ((change >> b & 1u) == 0) {
                continue;
            }
            if (basis[b] == 0) {
                basis[b] = change;
                flips[b] = bits;
                break;
            }
            change ^= basis[b];
            bits ^= flips[b];
        }
    }
    // need is what must be XORed onto base. Reducing it against the basis collects the flips that
    // produce it, and the ASSERT fails if some bit cannot be reached.
    std::uint32_t need = want ^ base;
    std::uint32_t bits = 0;
    for (int b = 31; b >= 0; --b) {
        if ((need >> b & 1u) != 0) {
            ASSERT_NE(basis[b], 0u);
            need ^= basis[b];
            bits ^= flips[b];
        }
    }
    // Applies the collected flips to the four bytes.
    for (int i = 0; i < 32; ++i) {
        if ((bits >> i & 1u) != 0) {
            bytes[at + i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
        }
    }
}

TEST(BoxLoad, AFrameInsideAValueThatEndsWithTheValuesFrameIsNotTakenForAFrame) {
    // A large byte list whose last bytes are a whole frame of their own, its checksum being the
    // checksum of the frame around it: read on several threads, the frames found from inside
    // the value lead on to the file's own frames, but the one inside the value is no frame.
    ByteVec inner(4);  // length, key 777777, the text "fake"
    inner.insert(inner.end(), {0x00, 0x31, 0xDE, 0x0B, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00});
    inner.insert(inner.end(), {'f', 'a', 'k', 'e'});
    // inner's length counts four checksum bytes it does not hold; they will be the outer frame's
    // checksum, so inner ends exactly where outer ends.
    coding::encodeFixed32(inner.data(), static_cast<std::uint32_t>(inner.size() + 4));
    // The checksum a parse starting at inner would expect in those last four bytes.
    const std::uint32_t innerCrc = crc32(inner, 0);

    constexpr std::size_t kListBytes = std::size_t{3} << 20;
    ByteVec outer(4);  // length, key 5000, a byte list
    outer.insert(outer.end(), {0x00, 0x88, 0x13, 0x00, 0x00, 0x05});
    outer.resize(outer.size() + 4);
    coding::encodeFixed32(outer.data() + outer.size() - 4, static_cast<std::uint32_t>(kListBytes));
    // 64 bytes before inner, inside the filler, so the forced bytes stay within the value and
    // change nothing after it.
    const std::size_t forced = outer.size() + kListBytes - inner.size() - 64;
    outer.resize(outer.size() + kListBytes - inner.size(), 'x');
    outer.insert(outer.end(), inner.begin(), inner.end());
    // outer's length counts its checksum as well.
    coding::encodeFixed32(outer.data(), static_cast<std::uint32_t>(outer.size() + 4));
    // Makes outer's checksum, taken over its length through inner, equal innerCrc, so the file's
    // frame and the frame inside its value share the same valid last four bytes.
    forceCrc(outer, forced, innerCrc);
    ASSERT_EQ(crc32(outer, 0), innerCrc);
    outer.resize(outer.size() + 4);
    coding::encodeFixed32(outer.data() + outer.size() - 4, innerCrc);

    ByteVec file;
    std::vector<std::size_t> offsets;
    auto add = [&](const ByteVec& f) {
        offsets.push_back(file.size());
        file.insert(file.end(), f.begin(), f.end());
    };
    for (std::uint32_t i = 0; i < 200; ++i) {
        const Value v(std::string(1000 + i, 'b'));
        add(frameOf(i, &v));
    }
    // The outer frame is frame 200 of the file.
    add(outer);
    for (std::uint32_t i = 0; i < 3000; ++i) {
        const Value v(std::string(900 + i % 300, 'a'));
        add(frameOf(6000 + i, &v));
    }
    TypeRegistry registry;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<std::size_t> loaded;
        std::size_t listBytes = 0;
        const ParseResult result = parseFrames(
            file, nullptr, registry,
            [&](LoadedFrame&& f) {
                if (f.key == Key(5000)) {
                    listBytes = f.value->toBytes().size();
                }
                loaded.push_back(f.offset);
            },
            threads);
        EXPECT_EQ(result.stop, LoadStop::None);
        EXPECT_EQ(result.validLength, file.size());
        // The offsets must be exactly the file's own frames, so the frame inside the value was
        // never handed on.
        EXPECT_EQ(loaded, offsets);
        EXPECT_EQ(listBytes, kListBytes);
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
        // The box file wins over the copy: the copy is removed and no restore is reported.
        EXPECT_FALSE(fs::exists(ts.home() / "p.boxc"));
        EXPECT_TRUE(ts.reports->restored.empty());
    }
    {
        // Only the copy: it becomes the box file.
        TempStore ts;
        writeFile(ts.home() / "p.boxc", frameOf("v", &copied));
        Box& box = ts.open("p");
        // Promoting the copy is reported as a restore of that box.
        EXPECT_EQ(ts.reports->restored, std::vector<std::string>{"p"});
        EXPECT_EQ(box.get("v"), copied);
        EXPECT_FALSE(fs::exists(ts.home() / "p.boxc"));
        EXPECT_TRUE(fs::exists(ts.boxFile("p")));
    }
    {
        // Neither: an empty box file and a lock file appear.
        TempStore ts;
        // With neither file, the open creates an empty box file and a lock file.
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
        // The box has to hold frames for the reopen to have something to reject.
        ASSERT_GT(fs::file_size(ts.boxFile("secret")), 0u);

        ts.reopen();
        OpenOptions read;
        if (c.readKey) {
            read.cipher = Store::makeCipher(*c.readKey);
        }
        const auto sizeBefore = fs::file_size(ts.boxFile("secret"));
        Box& again = ts.open("secret", read);
        // The key used to write and the key used to read differ in every case, including none
        // against a key, so checksums with their key-based seed fail from frame 0 and the file is
        // cut to nothing.
        EXPECT_TRUE(again.isEmpty()) << c.name;
        EXPECT_EQ(fs::file_size(ts.boxFile("secret")), 0u) << c.name;
        // The first frame fails its checksum, so the whole file goes.
        ASSERT_EQ(ts.reports->loads.size(), 1u) << c.name;
        EXPECT_EQ(ts.reports->loads[0].stop, LoadStop::BadChecksum) << c.name;
        EXPECT_EQ(ts.reports->loads[0].offset, 0u) << c.name;
        EXPECT_EQ(ts.reports->loads[0].droppedBytes, sizeBefore) << c.name;
    }

    // With the same key the entries come back, and the plain text never appears on disk.
    TempStore ts;
    OpenOptions options;
    options.cipher = Store::makeCipher(key);
    run(ts.open("secret", options).putAll({{"a", Value("alpha")}, {1, Value(2.5)}}));
    const ByteVec onDisk = readFile(ts.boxFile("secret"));
    // end("alpha") - 1 leaves out the terminating null, so the search looks for the five letters
    // alone.
    EXPECT_EQ(std::search(onDisk.begin(), onDisk.end(), std::begin("alpha"), std::end("alpha") - 1),
              onDisk.end());
    ts.reopen();
    Box& same = ts.open("secret", options);
    EXPECT_EQ(same.get("a"), Value("alpha"));
    EXPECT_EQ(same.get(1), Value(2.5));
}

// Installs a read-fault hook for its lifetime and clears it on destruction, so a failing assertion
// or exception cannot leave faults active for later tests.
class ReadFaultGuard {
  public:
    explicit ReadFaultGuard(lumi::store::testing::ReadFaultHook hook) {
        lumi::store::testing::setReadFaultHook(std::move(hook));
    }
    ~ReadFaultGuard() { lumi::store::testing::setReadFaultHook({}); }
};

TEST(BoxLoad, ReadErrorsNeverCutTheFile) {
    namespace seam = lumi::store::testing;
    TempStore ts;
    Box& box = ts.open("readfault");
    Box::Entries entries;
    for (int i = 0; i < 100; ++i) {
        entries.emplace_back(i, Value("value " + std::to_string(i)));
    }
    run(box.putAll(entries));
    // 100 entries with 3 deleted leave 97, and the deletions give compaction something to drop.
    run(box.deleteAll({0, 1, 2}));
    const ByteVec before = readFile(ts.boxFile("readfault"));

    {
        // A compaction whose source cannot be read fails and leaves the box as it was.
        ReadFaultGuard fault([](seam::FileRead kind, std::size_t) {
            // Only reads of the compaction source fail.
            return kind == seam::FileRead::CompactionSource;
        });
        EXPECT_THROW(run(box.compact()), BoxError);
    }
    // The failed compaction leaves the file as it was and the box with its 97 entries.
    EXPECT_EQ(readFile(ts.boxFile("readfault")), before);
    EXPECT_EQ(box.length(), 97);

    ts.reopen();
    {
        // A load that cannot read the file fails the open: it is not taken as a damaged tail.
        ReadFaultGuard fault(
            [](seam::FileRead kind, std::size_t) { return kind == seam::FileRead::Load; });
        // Only load reads fail, so the open throws instead of cutting the file as a damaged tail.
        EXPECT_THROW(ts.open("readfault"), BoxError);
    }
    EXPECT_FALSE(ts.store->isBoxOpen("readfault"));
    // No load report is filed: a failed read is not taken as damage, and the file stays as it was.
    EXPECT_TRUE(ts.reports->loads.empty());
    EXPECT_EQ(readFile(ts.boxFile("readfault")), before);
    // Once the disk reads again, everything is there.
    Box& again = ts.open("readfault");
    EXPECT_EQ(again.length(), 97);
    EXPECT_EQ(again.get(99), Value("value 99"));
}

TEST(BoxLoad, ConsoleReporterPrintsTheStoresLines) {
    // The application's reporter: what the console shows for each report.
    auto console = consoleReporter();
    struct Case {
        const char* name;
        std::function<void(Reporter&)> report;
        std::string printed;
    };
    // A torn tail prints a recovery line, an undecodable value prints nothing on the console, and
    // compaction and flush failures print their message followed by a newline.
    const Case cases[] = {
        {"cut tail",
         [](Reporter& r) {
             r.loadStopped({"b", LoadStop::TornTail, 10, 3, ""});
         },
         "Recovering corrupted box.\n"},
        {"undecodable",
         [](Reporter& r) {
             r.loadStopped({"b", LoadStop::UndecodableValue, 0, 0, "bad"});
         },
         ""},
        {"restored", [](Reporter& r) { r.compactionRestored("b"); }, "Restoring compacted file.\n"},
        {"failed compaction",
         [](Reporter& r) { r.compactionFailed("b", "Could not compact box: Unexpected EOF."); },
         "Could not compact box: Unexpected EOF.\n"},
        {"failed flush",
         [](Reporter& r) { r.flushFailed("b", "Could not flush box file \"b\": I/O error"); },
         "Could not flush box file \"b\": I/O error\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Each report goes to the console reporter while stderr is captured, and the captured text
        // must be exactly the expected line.
        c.report(*console);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.name;
    }
}

}  // namespace
}  // namespace store_test
