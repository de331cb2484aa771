// A large batch is encoded on worker threads and handed to the file write piece by piece while
// it is made; the bytes must be the batch's frames one after another all the same.
#include "store_test_support.h"

#include <lumi/store/binary_io.h>
#include <lumi/store/cipher.h>
#include <lumi/store/errors.h>
#include <lumi/store/frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace store_test {
namespace {

// Enough frames for several workers and many chunks, deletions among them, and values larger
// than a block.
struct Batch {
    std::vector<Key> keys;
    std::vector<std::optional<Value>> values;
    std::vector<FrameToWrite> frames;
    Batch() {
        for (std::uint32_t i = 0; i < 6000; ++i) {
            keys.emplace_back(i % 7 == 0 ? Key("text key " + std::to_string(i)) : Key(i));
            if (i % 11 == 0) {
                values.emplace_back(std::nullopt);
            } else if (i == 300 || i == 5999) {
                values.emplace_back(Value(std::string(3u << 20, static_cast<char>('a' + i % 26))));
            } else {
                values.emplace_back(Value("value " + std::to_string(i)));
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            frames.push_back({&keys[i], values[i] ? &*values[i] : nullptr});
        }
    }
};

struct Streamed {
    ByteVec bytes;
    std::vector<std::uint32_t> lengths;
};

Streamed stream(const Batch& b, const AesCipher* cipher, const TypeRegistry& registry,
                unsigned threads) {
    Streamed out;
    out.lengths = encodeFramesStreamed(
        b.frames, cipher, registry, threads, [&](std::span<const std::uint8_t> piece) {
            out.bytes.insert(out.bytes.end(), piece.begin(), piece.end());
        });
    return out;
}

TEST(StreamedBatch, BytesAreTheFramesInBatchOrder) {
    const Batch b;
    TypeRegistry registry;
    BinaryWriter expected;
    for (const auto& f : b.frames) {
        writeFrame(expected, *f.key, f.value, nullptr, registry);
    }
    AesCipher cipher(testKey(5));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Streamed plain = stream(b, nullptr, registry, threads);
        EXPECT_EQ(plain.bytes, ByteVec(expected.bytes().begin(), expected.bytes().end()));

        // Encrypted: the same entries in order at the lengths given, and no IV twice.
        const Streamed encrypted = stream(b, &cipher, registry, threads);
        ASSERT_EQ(encrypted.lengths.size(), b.frames.size());
        std::size_t n = 0, offset = 0;
        std::set<ByteVec> ivs;
        const auto result = parseFrames(encrypted.bytes, &cipher, registry, [&](LoadedFrame&& f) {
            ASSERT_LT(n, b.frames.size());
            EXPECT_EQ(f.key, b.keys[n]);
            EXPECT_EQ(f.value, b.values[n]);
            EXPECT_EQ(f.offset, offset);
            EXPECT_EQ(f.length, encrypted.lengths[n]);
            if (f.value) {
                const std::size_t ivAt =
                    f.offset + 4 + (f.key.isInt() ? 5 : 2 + f.key.asText().size());
                ivs.insert(
                    ByteVec(encrypted.bytes.begin() + ivAt, encrypted.bytes.begin() + ivAt + 16));
            }
            offset += f.length;
            ++n;
        });
        EXPECT_FALSE(result.stoppedEarly());
        EXPECT_EQ(n, b.frames.size());
        EXPECT_EQ(ivs.size(), static_cast<std::size_t>(
                                  std::count_if(b.values.begin(), b.values.end(),
                                                [](const auto& v) { return v.has_value(); })));
    }
}

TEST(StreamedBatch, AFailureStopsTheBatchWithItsOwnError) {
    Batch b;
    TypeRegistry registry;
    // A value without a codec: nothing from that frame on reaches the writer.
    constexpr std::size_t kBad = 4100;
    b.values[kBad] = Value(RecordPtr(std::make_shared<Note>()));
    b.frames[kBad].value = &*b.values[kBad];
    BinaryWriter head;
    for (std::size_t i = 0; i < kBad; ++i) {
        writeFrame(head, *b.frames[i].key, b.frames[i].value, nullptr, registry);
    }
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ByteVec handedOn;
        EXPECT_THROW(encodeFramesStreamed(b.frames, nullptr, registry, threads,
                                          [&](std::span<const std::uint8_t> piece) {
                                              handedOn.insert(handedOn.end(), piece.begin(),
                                                              piece.end());
                                          }),
                     BoxError);
        ASSERT_LE(handedOn.size(), head.size());
        EXPECT_TRUE(std::equal(handedOn.begin(), handedOn.end(), head.bytes().begin()));

        // A writer that fails (a full disk) ends the batch with the writer's error.
        struct DiskFull {};
        int calls = 0;
        EXPECT_THROW(encodeFramesStreamed(b.frames, nullptr, registry, threads,
                                          [&](std::span<const std::uint8_t>) {
                                              ++calls;
                                              throw DiskFull{};
                                          }),
                     DiskFull);
        EXPECT_EQ(calls, 1);
    }
}

}  // namespace
}  // namespace store_test
