/*
 * Tests the box file format. They pin the exact bytes of frames, keys and values, read each value
 * kind back under its type byte, and lay out record fields out of order, repeated or nested. They
 * check that keys, values and payloads outside the format raise BoxError. Further tests cover the
 * UTF-8 check at many alignments, the writer's buffer growth, the CRC-32 routine against a bitwise
 * reference, encrypted frames, UTF-16 ordering and batch encoding on several threads. The helpers
 * at the top wrap writeFrame, writeValue and readValue around a fresh BinaryWriter or
 * BinaryReader, so each case starts from empty state.
 */
#include "store_test_support.h"

#include <lumi/store/binary_io.h>
#include <lumi/store/cipher.h>
#include <lumi/store/coding.h>
#include <lumi/store/errors.h>
#include <lumi/store/format.h>
#include <lumi/store/frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace store_test {
namespace {

// Encodes one frame with a fresh writer and copies its bytes out. A null value writes the frame
// with no value part, as the deletions in the batch test below use, and a null cipher writes it in
// the clear.
ByteVec encodeFrame(const Key& key, const Value* value, const AesCipher* cipher = nullptr,
                    const TypeRegistry& registry = TypeRegistry()) {
    BinaryWriter out;
    writeFrame(out, key, value, cipher, registry);
    return ByteVec(out.bytes().begin(), out.bytes().end());
}

// Writes only the value, type byte first and then its payload, with no frame length, key or
// checksum around it; that is why bytes[0] in the cases below is the type byte.
ByteVec encodeValue(const Value& value, const TypeRegistry& registry) {
    BinaryWriter out;
    writeValue(out, value, registry);
    return ByteVec(out.bytes().begin(), out.bytes().end());
}

// Reads one value from the start of the bytes and leaves any trailing bytes unchecked, which is
// why the round-trip test checks remaining() itself.
Value decodeValue(const ByteVec& bytes, const TypeRegistry& registry) {
    BinaryReader in(bytes);
    return readValue(in, registry);
}

// The first frame is 22 bytes, and its leading length byte 0x16 is 22, so the length field counts
// the whole frame, its own four bytes and the checksum included. The second frame, integer key 0
// with no value, is 4 + 5 + 4 = 13 bytes, matching its length byte 0x0D.
TEST(BoxFormat, KnownFramesAreByteExact) {
    const Value darkMode(true);
    EXPECT_EQ(encodeFrame("isDarkMode", &darkMode),
              (ByteVec{0x16, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x69, 0x73, 0x44, 0x61, 0x72,
                       0x6B, 0x4D, 0x6F, 0x64, 0x65, 0x03, 0x01, 0xC0, 0x85, 0xF4, 0x87}));
    EXPECT_EQ(encodeFrame(0, nullptr), (ByteVec{0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0xF9, 0xF3, 0x46, 0x17}));
}

// Strips the four-byte length and the four-byte checksum so only the key encoding is compared. A
// text key is kind 1, a one-byte length and the bytes. An integer key is kind 0 and four bytes,
// least significant first, as 0x01020304 becoming 04 03 02 01 shows.
TEST(BoxFormat, KeyEncodings) {
    struct Case {
        Key key;
        ByteVec bytes;
    };
    const Case cases[] = {
        {"index", {0x01, 0x05, 0x69, 0x6E, 0x64, 0x65, 0x78}},
        {0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x01020304u, {0x00, 0x04, 0x03, 0x02, 0x01}},
        {4294967295u, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        const ByteVec frame = encodeFrame(c.key, nullptr);
        // ASSERT, not EXPECT, because the slice on the next line needs at least eight bytes to
        // exist.
        ASSERT_EQ(frame.size(), 4 + c.bytes.size() + 4);
        EXPECT_EQ(ByteVec(frame.begin() + 4, frame.end() - 4), c.bytes) << c.key.toString();
    }
}

// The integer 3 is stored under type byte 1 but as an eight-byte double, which is why the read
// rules below truncate stored doubles back to integers.
TEST(BoxFormat, IntegerIsWrittenAsDouble) {
    TypeRegistry registry;
    EXPECT_EQ(encodeValue(Value(3), registry),
              (ByteVec{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40}));
}

// Integer keys must fit in 32 unsigned bits: -1 and 2^32 are refused, 2^32 - 1 is accepted in the
// encoding test. Text keys must fit the one-byte length, so 255 bytes pass and 256 fail, and they
// must be valid UTF-8.
TEST(BoxFormat, KeysOutsideTheFormatAreRefused) {
    EXPECT_THROW(Key(-1), BoxError);
    EXPECT_THROW(Key(4294967296LL), BoxError);
    EXPECT_THROW(Key(std::string(256, 'k')), BoxError);
    EXPECT_THROW(Key(std::string("\xC3\x28")), BoxError);
    EXPECT_NO_THROW(Key(std::string(255, 'k')));
}

// One value together with the type byte its encoding has to start with.
struct RoundTrip {
    const char* name;
    Value value;
    std::uint8_t typeByte;
};

// The map uses mixed key kinds in unsorted order, so the map case checks that insertion order, not
// a sorted order, comes back.
TEST(BoxFormat, ValuesRoundTripUnderEveryTypeByte) {
    TypeRegistry registry;
    registry.registerAdapter(std::make_shared<NoteAdapter>());
    ValueMap map;
    map.emplace_back(Value("zeta"), Value(1));
    map.emplace_back(Value("alpha"), Value(ValueList{Value(), Value("x")}));
    map.emplace_back(Value(5), Value(true));
    // The cases include edges such as 2^53, up to which every integer is exact in a double, an
    // empty text, nested and empty lists, a negative time and a negative big integer; type 16 is
    // read-only and is tried in the read rules test instead.
    const RoundTrip cases[] = {
        {"none", Value(), 0},
        {"integer", Value(-42), 1},
        {"integer 2^53", Value(std::int64_t{1} << 53), 1},
        {"real", Value(-0.125), 2},
        {"boolean", Value(false), 3},
        {"text", Value("Prelims \xE2\x80\x94 \xE0\xA4\xB9\xE0\xA4\xBF"), 4},
        {"empty text", Value(""), 4},
        {"bytes", Value(Bytes{0, 255, 7}), 5},
        {"integer list", Value(IntList{1, -2, 1LL << 40}), 6},
        {"real list", Value(DoubleList{0.5, -1e300}), 7},
        {"boolean list", Value(BoolList{true, false, true}), 8},
        {"text list", Value(TextList{"a", "", "\xF0\x9F\x98\x80"}), 9},
        {"list of any",
         Value(ValueList{Value(1), Value(), Value(TextList{"t"}), Value(ValueList{})}), 10},
        {"map in insertion order", Value(map), 11},
        {"date-time utc", Value(DateTime{1700000000123000, true}), 18},
        {"date-time local", Value(DateTime{-86400000000, false}), 18},
        {"big integer", Value(BigInt{"-123456789012345678901234567890"}), 17},
    };
    // For each case the first byte must be the expected type, the decoded value must equal the
    // original, and the reader must stop exactly at the end.
    for (const auto& c : cases) {
        const ByteVec bytes = encodeValue(c.value, registry);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.typeByte) << c.name;
        BinaryReader in(bytes);
        EXPECT_EQ(readValue(in, registry), c.value) << c.name;
        // A remaining count of zero shows the encoding is self-delimiting: the reader neither
        // stops short of its end nor reads past it.
        EXPECT_EQ(in.remaining(), 0u) << c.name;
    }

    // Record values use type byte 32 plus the adapter's type id, followed by the field count and
    // the fields; a note writes three fields.
    auto note = makeNote("Polity", 12);
    note->tags = {"gs2", "upsc"};
    const ByteVec bytes = encodeValue(Value(note), registry);
    EXPECT_EQ(bytes[0], 32 + Note::kTypeId);
    EXPECT_EQ(bytes[1], 3);  // field count
    const auto back = decodeValue(bytes, registry).toRecordAs<Note>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "Polity");
    EXPECT_EQ(back->count, 12);
    EXPECT_EQ(back->tags, note->tags);
}

TEST(BoxFormat, ReadRulesForStoredValues) {
    TypeRegistry registry;
    // Builds a stored value by hand, a type byte and eight bytes of double, so values the writer
    // never produces can be read, such as 2.9 under the integer type.
    auto doubleBytes = [](std::uint8_t type, double d) {
        ByteVec b{type};
        b.resize(9);
        coding::encodeDouble(b.data() + 1, d);
        return b;
    };
    // Integers are truncated toward zero.
    EXPECT_EQ(decodeValue(doubleBytes(1, 2.9), registry), Value(2));
    // Truncation toward zero gives -2 for -2.9, not the floor -3.
    EXPECT_EQ(decodeValue(doubleBytes(1, -2.9), registry), Value(-2));
    // Any non-zero byte is true.
    EXPECT_EQ(decodeValue(ByteVec{3, 0x7F}, registry), Value(true));
    // Type 8 carries a four-byte count, here 2, then one byte per boolean: 0 reads false and 9
    // reads true.
    EXPECT_EQ(decodeValue(ByteVec{8, 2, 0, 0, 0, 0, 9}, registry), Value(BoolList{false, true}));
    // Type 16 is a date-time without zone and reads as local.
    EXPECT_EQ(decodeValue(doubleBytes(16, 1500.0), registry), Value(DateTime{1500000, false}));
    // Milliseconds are the microseconds floored.
    const ByteVec negative = encodeValue(Value(DateTime{-1, true}), registry);
    EXPECT_EQ(decodeValue(negative, registry), Value(DateTime{-1000, true}));
    const ByteVec positive = encodeValue(Value(DateTime{1999, false}), registry);
    EXPECT_EQ(decodeValue(positive, registry), Value(DateTime{1000, false}));
}

// A record written by hand with two fields: an unknown index 9 holding a real list, then index 0
// holding the title. To reach index 0, the reader has to consume the whole value of the unknown
// field.
TEST(BoxFormat, RecordReaderSkipsUnknownFieldIndexes) {
    TypeRegistry registry;
    registry.registerAdapter(std::make_shared<NoteAdapter>());
    BinaryWriter out;
    out.writeU8(32 + Note::kTypeId);
    out.writeU8(2);
    out.writeU8(9);  // a field this codec does not know
    writeValue(out, Value(DoubleList{1.0}), registry);
    out.writeU8(0);
    writeValue(out, Value("kept"), registry);
    BinaryReader in(out.bytes());
    const auto note = readValue(in, registry).toRecordAs<Note>();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "kept");
    // Fields missing from the stream keep the record's defaults, so count stays 0.
    EXPECT_EQ(note->count, 0);
}

TEST(BoxFormat, RecordFieldsInAnyOrderAndGivenTwice) {
    // Fields as a file may hold them: each (index, text); a field given twice keeps its first
    // place and its last value.
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> given;
        std::vector<std::pair<int, const char*>> found;  // every index 0-9, in order
        std::size_t size;
    };
    const Case cases[] = {
        {"ascending from 0", {{0, "a"}, {1, "b"}, {2, "c"}}, {{0, "a"}, {1, "b"}, {2, "c"}}, 3},
        {"descending", {{2, "c"}, {1, "b"}, {0, "a"}}, {{0, "a"}, {1, "b"}, {2, "c"}}, 3},
        {"with gaps", {{1, "b"}, {4, "e"}, {9, "j"}}, {{1, "b"}, {4, "e"}, {9, "j"}}, 3},
        {"the first again after a lower one",
         {{5, "x"}, {2, "c"}, {5, "y"}},
         {{2, "c"}, {5, "y"}},
         2},
        {"the last again", {{0, "a"}, {1, "b"}, {1, "B"}}, {{0, "a"}, {1, "B"}}, 2},
        {"an earlier one again, then more",
         {{0, "a"}, {1, "b"}, {0, "A"}, {2, "c"}},
         {{0, "A"}, {1, "b"}, {2, "c"}},
         3},
    };
    // Each case runs twice, once through add with a Value and once through addText, so both ways
    // of filling RecordFields must agree on the count, the first place of an index and the last
    // value given for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool asValues : {false, true}) {
            RecordFields fields;
            for (const auto& [index, text] : c.given) {
                if (asValues) {
                    fields.add(static_cast<std::uint8_t>(index), Value(text));
                } else {
                    fields.addText(static_cast<std::uint8_t>(index), text);
                }
            }
            // size counts distinct indexes, so a repeated index does not add to it: three entries
            // over indexes 5, 2, 5 give 2.
            EXPECT_EQ(fields.size(), c.size);
            // Every index 0 to 9 is probed, so an index never given must read as absent both
            // through text() and through find().
            for (int index = 0; index < 10; ++index) {
                const auto want = std::find_if(c.found.begin(), c.found.end(),
                                               [&](const auto& f) { return f.first == index; });
                const auto text = fields.text(static_cast<std::uint8_t>(index));
                if (want == c.found.end()) {
                    EXPECT_FALSE(text) << index;
                    EXPECT_EQ(fields.find(static_cast<std::uint8_t>(index)), nullptr) << index;
                } else {
                    ASSERT_TRUE(text) << index;
                    EXPECT_EQ(*text, want->second) << index;
                }
            }
        }
    }
}

TEST(BoxFormat, RecordsInsideARecordKeepTheFieldsAroundThem) {
    // A folder record: its title, then its notes as records of their own, then a label.
    struct Folder : BoxedRecord {
        std::string title, label;
        ValueList notes;
        int typeId() const override { return 8; }
    };
    // The adapter writes the nested notes between two text fields, so a reader that consumed the
    // inner records wrongly would shift or lose the label after them.
    struct FolderAdapter : RecordAdapter {
        int typeId() const override { return 8; }
        void write(const RecordObject& record, FieldWriter& out) const override {
            const auto& f = static_cast<const Folder&>(record);
            out.write(0, f.title);
            out.write(1, f.notes);
            out.write(2, f.label);
        }
        RecordPtr read(RecordFields& fields) const override {
            auto f = std::make_shared<Folder>();
            f->title = fields.find(0)->toText();
            f->notes = fields.find(1)->toList();
            f->label = std::string(*fields.text(2));
            return f;
        }
    };
    TypeRegistry registry;
    registry.registerAdapter(std::make_shared<NoteAdapter>());
    registry.registerAdapter(std::make_shared<FolderAdapter>());
    auto folder = std::make_shared<Folder>();
    folder->title = "Polity";
    folder->label = "GS2";
    for (const char* title : {"Preamble", "Federalism", "Emergency provisions"}) {
        folder->notes.push_back(Value(makeNote(title, 3)));
    }
    BinaryWriter out;
    // Written once; each round below then builds its own BinaryReader over these bytes, so
    // whatever the first reading leaves behind can only live in the registry or its adapters.
    writeValue(out, Value(RecordPtr(folder)), registry);
    // Twice from one reader: what the first reading leaves behind must not reach the second.
    for (int round = 0; round < 2; ++round) {
        BinaryReader in(out.bytes());
        const auto read = readValue(in, registry).toRecordAs<Folder>();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->title, "Polity");
        EXPECT_EQ(read->label, "GS2");
        ASSERT_EQ(read->notes.size(), 3u);
        // Checks a note at each end of the nested list, so every inner record between the title
        // and the label was decoded in place.
        EXPECT_EQ(read->notes[2].toRecordAs<Note>()->title, "Emergency provisions");
        EXPECT_EQ(read->notes[0].toRecordAs<Note>()->count, 3);
    }
}

// An empty registry has no adapter for notes, so writing one throws. Big integers must be decimal
// digits, which "12a" is not, and a 256-digit number is refused as well.
TEST(BoxFormat, UnwritableValuesFailTheEncoding) {
    TypeRegistry empty;
    EXPECT_THROW(encodeValue(Value(makeNote("no codec")), empty), BoxError);
    EXPECT_THROW(encodeValue(Value(BigInt{"12a"}), empty), BoxError);
    EXPECT_THROW(encodeValue(Value(BigInt{std::string(256, '9')}), empty), BoxError);
}

TEST(BoxFormat, MalformedPayloadsFailTheDecoding) {
    TypeRegistry registry;
    // Each payload starts with its type byte. The first three are texts, whose four-byte count
    // must be covered by the bytes that follow, and those bytes must be valid UTF-8. The next two
    // give a count of 0xFFFFFFFF, for an integer list (type 6) and a list of any (type 10), with
    // nothing behind it.
    const ByteVec cases[] = {
        {4, 3, 0, 0, 0, 'a', 'b'},          // text runs past the end
        {4, 2, 0, 0, 0, 0xC3, 0x28},        // malformed UTF-8
        {4, 3, 0, 0, 0, 0xED, 0xA0, 0x80},  // an encoded surrogate
        {6, 0xFF, 0xFF, 0xFF, 0xFF},        // a count with nothing behind it
        {10, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {12},               // reserved type byte
        {40, 0},            // record type without a codec
        {17, 2, '1', 'x'},  // not a decimal big integer
    };
    for (const auto& bytes : cases) {
        // The cases have no names, so the first byte, the type, identifies the failing one.
        EXPECT_THROW(decodeValue(bytes, registry), BoxError) << int(bytes[0]);
    }
}

// The check passes over ASCII a word at a time, so each sequence is tried at every place
// around the word and block edges of an ASCII text, and twice in a row.
TEST(BoxFormat, Utf8IsCheckedWhereverASequenceLies) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE0\xA4\xB0", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"a stray continuation byte", "\x80", false},
        {"a lead byte without its continuation", "\xC3(", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"an encoded surrogate", "\xED\xA0\x80", false},
        {"above the last code point", "\xF4\x90\x80\x80", false},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"0xFF", "\xFF", false},
    };
    for (const auto& c : cases) {
        for (std::size_t before = 0; before <= 70; ++before) {
            for (const bool twice : {false, true}) {
                std::string text(before, 'a');
                text += c.bytes;
                if (twice) {
                    // The second copy follows one ASCII byte later, so the scan has to resume its
                    // ASCII pass right after a multibyte sequence and still see the next one.
                    text += "b" + c.bytes;
                }
                const bool valid =
                    isValidUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
                EXPECT_EQ(valid, c.valid) << c.name << " after " << before << " bytes";
                // Cut off: a sequence that ends early is malformed, ASCII after it is not.
                if (c.bytes.size() > 1) {
                    const std::string cut =
                        std::string(before, 'a') + c.bytes.substr(0, c.bytes.size() - 1);
                    EXPECT_FALSE(isValidUtf8(
                        {reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()}))
                        << c.name << " cut, after " << before << " bytes";
                }
                // Forty ASCII bytes after the sequence carry the scan on past it, so an error met
                // in the middle of a word must still decide the result.
                text += std::string(40, 'z');
                EXPECT_EQ(
                    isValidUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}),
                    c.valid)
                    << c.name << " after " << before << " bytes, ASCII behind";
            }
        }
    }
    // An empty span counts as valid UTF-8.
    EXPECT_TRUE(isValidUtf8({}));
}

// Each case here is twice the smallest power of two not below the need. 4097 rounds up to 8192 and
// doubles to 16384; 8192 doubles to 16384; 8193 rounds up to 16384 and gives 32768; 100000 rounds
// to 131072 and gives 262144.
TEST(BoxFormat, EncodingBufferGrowsToPowersOfTwo) {
    struct Case {
        std::size_t needed;
        std::size_t capacity;
    };
    for (const auto& c : {Case{4097, 16384}, Case{5000, 16384}, Case{8192, 16384},
                          Case{8193, 32768}, Case{100000, 262144}}) {
        EXPECT_EQ(BinaryWriter::grownCapacity(c.needed), c.capacity) << c.needed;
    }
    BinaryWriter out;
    // A new writer starts at 4096 bytes. Filling it exactly leaves the capacity alone, and only
    // the 4097th byte moves it to grownCapacity(4097), which is 16384.
    EXPECT_EQ(out.capacity(), 4096u);
    const std::string text(4096, 'q');
    out.writeBytes(text.data(), 4096);
    EXPECT_EQ(out.capacity(), 4096u);
    out.writeU8(1);
    EXPECT_EQ(out.capacity(), 16384u);
}

// 0xCBF43926 is the usual CRC-32 check value for the ASCII digits 1 to 9. Passing a finished CRC
// as the seed continues the sum, so head then tail in two calls equals one call over all nine.
TEST(BoxFormat, ChecksumContinuesFromItsSeed) {
    const std::string digits = "123456789";
    const ByteVec all(digits.begin(), digits.end());
    EXPECT_EQ(crc32(all), 0xCBF43926u);
    const ByteVec head(all.begin(), all.begin() + 4);
    const ByteVec tail(all.begin() + 4, all.end());
    EXPECT_EQ(crc32(tail, crc32(head)), crc32(all));
}

// Large inputs are folded 16 bytes at a time and the rest is taken bytewise, so every length
// around the block sizes, from every alignment and with any seed, must give the plain
// bit-by-bit CRC.
TEST(BoxFormat, ChecksumOfAnyLengthAlignmentAndSeedIsTheBitwiseOne) {
    // The reference CRC runs one bit a step with the reflected polynomial 0xEDB88320. It inverts
    // the seed on entry and the result on exit, which lets a finished CRC serve as the next call's
    // seed.
    auto bitwise = [](const std::uint8_t* p, std::size_t n, std::uint32_t seed) {
        std::uint32_t c = ~seed;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) {
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
        }
        return ~c;
    };
    // Sixteen spare bytes let every offset up to 15 take the longest length, 70000, inside the
    // buffer.
    ByteVec bytes(70000 + 16);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        // A linear congruential generator fills the buffer with a repeatable stream. Taking bits
        // 23 and up skips the low bits, which cycle with short periods in such a generator.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {255, 256, 257, 1023, 1024, 1639, 4096, 65535, 70000}) {
        lengths.push_back(n);
    }
    for (std::uint32_t seed : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        for (std::size_t offset : {0, 1, 7, 15}) {
            for (std::size_t n : lengths) {
                const std::uint8_t* p = bytes.data() + offset;
                // Lengths 0 to 200 step across the 16-byte fold and its tail, and the larger ones
                // across bigger powers of two. ASSERT ends the test at the first mismatch, so one
                // broken path does not flood the output with later lengths.
                ASSERT_EQ(crc32({p, n}, seed), bitwise(p, n, seed))
                    << "length " << n << ", offset " << offset << ", seed " << seed;
            }
        }
    }
    // All zeros and all ones, where a fold that drops a carry-less product still looks random.
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
        const ByteVec same(1000, fill);
        EXPECT_EQ(crc32(same), bitwise(same.data(), same.size(), 0)) << int{fill};
    }
}

TEST(BoxFormat, EncryptedFrames) {
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the BoxError.
    // Keys of 31 and 33 bytes are both refused.
    EXPECT_THROW(
        {
            try {
                AesCipher bad(ByteVec(31, 1));
            } catch (const BoxError& e) {
                EXPECT_STREQ(e.what(), "The encryption key has to be a 32 byte (256 bit) array.");
                throw;
            }
        },
        BoxError);
    EXPECT_THROW(AesCipher(ByteVec(33, 1)), BoxError);

    TypeRegistry registry;
    AesCipher cipher(testKey(3));
    // Type byte, count and 11 bytes of text make exactly one block, so a whole block of
    // padding follows.
    const Value text("eleven char");
    const ByteVec a = encodeFrame("q", &text, &cipher, registry);
    const ByteVec b = encodeFrame("q", &text, &cipher, registry);
    // 4 bytes of length, 3 of key, a 16-byte IV, 32 bytes of ciphertext and a 4-byte checksum. The
    // plain value is 1 type byte, 4 count bytes and 11 text bytes, 16 in all, so padding adds a
    // whole second block.
    EXPECT_EQ(a.size(), 4u + 3u + 16u + 32u + 4u);
    EXPECT_NE(a, b);  // a fresh IV for every frame
    // Keys stay in the clear.
    EXPECT_EQ(ByteVec(a.begin() + 4, a.begin() + 7), (ByteVec{0x01, 0x01, 'q'}));

    for (const ByteVec& frame : {a, b}) {
        int seen = 0;
        const auto result = parseFrames(frame, &cipher, registry, [&](LoadedFrame&& f) {
            ++seen;
            EXPECT_EQ(f.key, Key("q"));
            EXPECT_EQ(*f.value, text);
        });
        EXPECT_EQ(seen, 1);
        // Not stopped early means the parse ran to the end with the one frame accepted.
        EXPECT_FALSE(result.stoppedEarly());
    }
    // Under another key, or none, the checksum does not hold and parsing stops at once.
    AesCipher other(testKey(4));
    // validLength 0 below means not even the first frame is accepted under either reader, so a
    // load would keep nothing of this file.
    const AesCipher* readers[] = {&other, nullptr};
    for (const AesCipher* c : readers) {
        const auto result = parseFrames(a, c, registry, [](LoadedFrame&&) { FAIL(); });
        EXPECT_TRUE(result.stoppedEarly());
        EXPECT_EQ(result.validLength, 0u);
    }
}

// Only the sign of compareUtf16 matters, and each pair is checked both ways so the order is
// antisymmetric.
TEST(BoxFormat, StoreOrderFollowsUtf16CodeUnits) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"B", "a", -1},
        {"a", "ab", -1},
        {"same", "same", 0},
        {"\xC3\xA9", "z", 1},
        // U+1F600 is a surrogate pair in UTF-16 and so sorts below U+FFFD, unlike in UTF-8.
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", -1},
        {"x\xF0\x9F\x98\x80", "x\xEE\x80\x80", -1},
        {"\xED\x9F\xBF", "\xF0\x90\x80\x80", -1},  // U+D7FF below a surrogate pair
    };
    for (const auto& c : cases) {
        const int r = compareUtf16(c.a, c.b);
        // (r > 0) - (r < 0) maps any return value to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
        const int back = compareUtf16(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected);
    }
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// Concatenates the batch's pieces in order into the bytes a file would receive.
ByteVec joined(const EncodedBatch& batch) {
    ByteVec out;
    for (const auto& piece : batch.pieces()) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

TEST(BoxFormat, BatchEncodingMatchesFrameByFrame) {
    // Enough frames for several encoding threads, deletions among them, and values larger than a
    // block, so that frames cross runs and blocks.
    std::vector<Key> keys;
    std::vector<std::optional<Value>> values;
    // 5000 frames: every seventh index has a text key, every eleventh is a deletion with no value,
    // and 2500 and 4999 carry 3 MiB texts. Index 0 is both a text key and a deletion.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        keys.emplace_back(i % 7 == 0 ? Key("text key " + std::to_string(i)) : Key(i));
        if (i % 11 == 0) {
            values.emplace_back(std::nullopt);
        } else if (i == 2500 || i == 4999) {
            values.emplace_back(Value(std::string(3u << 20, static_cast<char>('a' + i % 26))));
        } else {
            values.emplace_back(Value("value " + std::to_string(i)));
        }
    }
    std::vector<FrameToWrite> frames;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // FrameToWrite holds pointers into keys and values, so neither vector may grow or move
        // while frames is in use.
        frames.push_back({&keys[i], values[i] ? &*values[i] : nullptr});
    }
    TypeRegistry registry;
    // The reference is each frame written one after another, in the clear, through the
    // single-frame writer.
    BinaryWriter expected;
    for (const auto& f : frames) {
        writeFrame(expected, *f.key, f.value, nullptr, registry);
    }
    AesCipher cipher(testKey(5));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // A plain batch is byte for byte the frames one after another.
        const EncodedBatch plain = encodeFrames(frames, nullptr, registry, threads);
        EXPECT_EQ(joined(plain), ByteVec(expected.bytes().begin(), expected.bytes().end()));
        EXPECT_EQ(plain.size(), expected.size());

        // An encrypted batch decodes to the same entries in order, and no two IVs repeat.
        const EncodedBatch encrypted = encodeFrames(frames, &cipher, registry, threads);
        const ByteVec file = joined(encrypted);
        // offset is the running sum of the lengths seen, so each frame's reported offset is
        // checked against where it must begin and its length against the batch's own lengths().
        std::size_t n = 0, offset = 0;
        std::set<ByteVec> ivs;
        const auto result = parseFrames(file, &cipher, registry, [&](LoadedFrame&& f) {
            ASSERT_LT(n, frames.size());
            EXPECT_EQ(f.key, keys[n]);
            EXPECT_EQ(f.value, values[n]);
            EXPECT_EQ(f.offset, offset);
            EXPECT_EQ(f.length, encrypted.lengths()[n]);
            if (f.value) {
                // The IV follows the four-byte length and the key: 5 bytes for an integer key, or
                // 2 plus the text for a text key, as the key encodings test shows.
                const std::size_t ivAt =
                    f.offset + 4 + (f.key.isInt() ? 5 : 2 + f.key.asText().size());
                ivs.insert(ByteVec(file.begin() + ivAt, file.begin() + ivAt + 16));
            }
            offset += f.length;
            ++n;
        });
        EXPECT_FALSE(result.stoppedEarly());
        EXPECT_EQ(n, frames.size());
        // Deletions carry no IV, so the count of distinct IVs must equal the number of frames that
        // hold a value.
        EXPECT_EQ(ivs.size(),
                  static_cast<std::size_t>(std::count_if(values.begin(), values.end(),
                                                         [](auto& v) { return v.has_value(); })));
    }

    // A value that cannot be written fails the whole batch, whichever thread meets it.
    values[3700] = Value(RecordPtr(std::make_shared<Note>()));  // no codec in this registry
    // Frame 3700 now holds a note record, which this registry has no adapter for, so encoding with
    // one thread or four must throw rather than return a partial batch.
    frames[3700].value = &*values[3700];
    for (unsigned threads : {1u, 4u}) {
        EXPECT_THROW(encodeFrames(frames, &cipher, registry, threads), BoxError) << threads;
    }
}

}  // namespace
}  // namespace store_test
