/*
 * Tests StandardCodec, EncodableValue and MethodCodec at the byte level. Golden hex strings pin
 * the exact encoding of each kind, its size prefixes and alignment, and every case is decoded back
 * to the value it came from. Other tests feed truncated, oversized, too deeply nested and trailing
 * input and expect decode to return no value rather than fail later. The ordering and equality of
 * EncodableValue are checked because maps keyed by decoded values depend on them. The last tests
 * cover method calls, reply envelopes, list-form replies, and byte lists whose buffer becomes the
 * message and is taken back on decode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/codec.h"

namespace engine {
namespace {

// Turns text such as "03 01 00" into bytes: spaces are dropped, then each pair of digits is read
// base 16. A trailing odd digit is ignored because the loop needs two digits, and an empty string
// gives an empty vector.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Inverse of hex(): two lowercase digits per byte, high nibble first, separated by single spaces;
// comparing these strings makes a failure show readable bytes.
std::string toHex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(' ');
        }
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

// One case: the value, its expected encoding in hex() form, and a name for SCOPED_TRACE.
struct Golden {
    const char* name;
    EncodableValue value;
    std::string bytes;
};

TEST(StandardCodecTest, EncodesGoldenBytesAndDecodesThemBack) {
    const std::vector<Golden> cases = {
        {"null", EncodableValue(), "00"},
        {"true", EncodableValue(true), "01"},
        {"false", EncodableValue(false), "02"},
        {"int32", EncodableValue(int32_t{1}), "03 01 00 00 00"},
        {"negative int32", EncodableValue(int32_t{-2}), "03 fe ff ff ff"},
        {"int64", EncodableValue(int64_t{1} << 32), "04 00 00 00 00 01 00 00 00"},
        // The double is aligned to 8 from the start of the message.
        {"double", EncodableValue(1.0), "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
        {"text", EncodableValue("hi"), "07 02 68 69"},
        {"UTF-8 text", EncodableValue(std::string("\xc3\xa9")), "07 02 c3 a9"},
        {"bytes", EncodableValue(std::vector<uint8_t>{1, 2}), "08 02 01 02"},
        {"int32 list", EncodableValue(std::vector<int32_t>{1}), "09 01 00 00 01 00 00 00"},
        {"int64 list", EncodableValue(std::vector<int64_t>{-1}),
         "0a 01 00 00 00 00 00 00 ff ff ff ff ff ff ff ff"},
        {"double list", EncodableValue(std::vector<double>{}), "0e 00 00 00 00 00 00 00"},
        {"list", EncodableValue(EncodableList{int32_t{1}, "a"}), "0c 02 03 01 00 00 00 07 01 61"},
        {"double inside a list", EncodableValue(EncodableList{1.0}),
         "0c 01 06 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
        {"map", EncodableValue(EncodableMap{{"a", EncodableValue()}}), "0d 01 07 01 61 00"},
    };
    const StandardCodec codec;
    for (const auto& c : cases) {
        // Names the failing case in gtest output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        // Compared as hex strings so a mismatch prints both encodings readably.
        EXPECT_EQ(toHex(codec.encode(c.value)), toHex(hex(c.bytes)));
        auto decoded = codec.decode(hex(c.bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.value);
    }
}

// Length prefixes: below 254 one byte holds the length; from 254 the byte fe is followed by a
// two-byte little-endian length (fe 00 is 254); from 65536 the byte ff is followed by four bytes.
TEST(StandardCodecTest, SizesSwitchToWiderCountsAt254And65536) {
    const StandardCodec codec;
    struct Case {
        size_t length;
        std::string prefix;
    };
    // The cases sit on each side of both switch points: 253 and 254, then 65535 and 65536.
    for (const auto& c : std::vector<Case>{{253, "07 fd"},
                                           {254, "07 fe fe 00"},
                                           {65535, "07 fe ff ff"},
                                           {65536, "07 ff 00 00 01 00"}}) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        auto bytes = codec.encode(EncodableValue(text));
        auto prefix = hex(c.prefix);
        // The whole encoding is the prefix plus the text, so no padding follows a wide length.
        ASSERT_EQ(bytes.size(), prefix.size() + c.length);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
        EXPECT_EQ(codec.decode(bytes), EncodableValue(text));
    }
}

TEST(StandardCodecTest, RoundTripsEveryKind) {
    const EncodableValue nested = EncodableMap{
        {"user", EncodableMap{{"uid", "abc1234"}, {"emailVerified", true}}},
        {int32_t{7}, EncodableList{EncodableValue(), int64_t{-9}, 2.5, std::vector<double>{0.5}}},
        {"empty", EncodableList{}},
    };
    const std::vector<EncodableValue> values = {
        EncodableValue(std::numeric_limits<int32_t>::min()),
        EncodableValue(std::numeric_limits<int64_t>::max()),
        EncodableValue(-0.0),
        EncodableValue(std::numeric_limits<double>::infinity()),
        EncodableValue(std::string()),
        EncodableValue(std::string("\0embedded", 9)),
        EncodableValue(std::vector<uint8_t>(300, 0xAB)),
        EncodableValue(std::vector<int32_t>{-1, 0, 1}),
        EncodableValue(std::vector<int64_t>{std::numeric_limits<int64_t>::min()}),
        EncodableValue(std::vector<double>{1.5, -2.25}),
        nested,
        // Misaligned starts for the typed lists inside a list.
        EncodableValue(EncodableList{true, std::vector<int64_t>{5}, "x", std::vector<double>{1}}),
    };
    const StandardCodec codec;
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codec.decode(codec.encode(values[i])), values[i]);
    }
}

// A record is written as its type byte followed by its fields as an ordinary list, and only codecs
// told about that type accept it.
TEST(StandardCodecTest, RecordsTravelAsTheirTypeAndFieldList) {
    const StandardCodec withRecords({128, 130});
    const EncodableValue record = EncodableRecord{130, {"uid", true}};
    auto bytes = withRecords.encode(EncodableValue(EncodableList{record}));
    // Type 130 is 0x82, written where a kind byte would be, followed by 0c 02 for the two-field
    // list.
    EXPECT_EQ(toHex(bytes), "0c 01 82 0c 02 07 03 75 69 64 01");
    EXPECT_EQ(withRecords.decode(bytes), EncodableValue(EncodableList{record}));

    // A codec that was not told about the type refuses it.
    EXPECT_FALSE(StandardCodec().decode(bytes).has_value());
    // Knowing another record type is not enough; decode needs 130 itself.
    EXPECT_FALSE(StandardCodec({128}).decode(bytes).has_value());
    // A record whose fields are not a list is malformed.
    EXPECT_FALSE(withRecords.decode(hex("80 01")).has_value());
}

// Each input would make a reader run past the end, trust a size or count bigger than the data, or
// leave bytes unread; decode must give no value for all of them.
TEST(StandardCodecTest, RefusesMalformedInput) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"unknown type", "05"},
        {"truncated int32", "03 01 00"},
        {"truncated int64", "04 01 00 00 00 00 00 00"},
        {"double without room for its padding", "06 00 00"},
        {"text longer than the message", "07 05 61 62"},
        {"wide size cut short", "07 fe 01"},
        {"32-bit size far beyond the message", "08 ff ff ff ff 7f 00"},
        {"list claims more elements than bytes", "0c ff 00 00 00 10 00"},
        {"map claims more entries than bytes", "0d 05 00 00"},
        {"int64 list beyond the message", "0a 02 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
        {"map key missing its value", "0d 01 00"},
        {"trailing bytes", "00 00"},
    };
    const StandardCodec codec;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec.decode(hex(bytes)).has_value());
    }
}

TEST(StandardCodecTest, RefusesNestingDeeperThanTheLimit) {
    const StandardCodec codec;
    // Builds depth list headers, each a list of one element, ending in a null, so depth is the
    // number of nested lists.
    auto nestedLists = [](int depth) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < depth; ++i) {
            bytes.push_back(0x0c);
            bytes.push_back(0x01);
        }
        bytes.push_back(0x00);
        return bytes;
    };
    // Exactly kMaxNestingDepth is accepted and one more is refused, so the limit is inclusive.
    EXPECT_TRUE(codec.decode(nestedLists(kMaxNestingDepth)).has_value());
    EXPECT_FALSE(codec.decode(nestedLists(kMaxNestingDepth + 1)).has_value());
    // Far deeper than any stack could take recursively.
    EXPECT_FALSE(codec.decode(nestedLists(200000)).has_value());
}

// EncodableValue's operator< must be a strict weak order so it can key a std::map: kind first,
// then content.
TEST(EncodableValueTest, OrdersByKindThenContent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        EncodableValue less;
        EncodableValue more;
    };
    const Case cases[] = {
        {"null before anything", EncodableValue(), false},
        {"kinds by their order, whatever the content", int32_t{100}, int64_t{1}},
        {"integers", int64_t{-5}, int64_t{3}},
        {"negative zero before zero", -0.0, 0.0},
        {"NaN after infinity", std::numeric_limits<double>::infinity(), nan},
        {"texts", "Lok Sabha", "Rajya Sabha"},
        {"a prefix first", EncodableList{1, 2}, EncodableList{1, 2, 0}},
        {"the first unequal element decides", EncodableList{1, 9, 9}, EncodableList{2}},
        {"nested lists", EncodableList{EncodableList{1, 2}}, EncodableList{EncodableList{1, 3}}},
        {"map keys before values", EncodableMap{{"a", 9}}, EncodableMap{{"b", 1}}},
        {"map values when the keys are equal", EncodableMap{{"a", 1}}, EncodableMap{{"a", 2}}},
        {"fewer map entries first", EncodableMap{{"a", 1}}, EncodableMap{{"a", 1}, {"b", 0}}},
        {"doubles in a list", std::vector<double>{1.5, -0.0}, std::vector<double>{1.5, 0.0}},
        {"records by type", EncodableRecord{130, {9}}, EncodableRecord{131, {1}}},
        {"records by fields", EncodableRecord{130, {1}}, EncodableRecord{130, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case checks both directions plus irreflexivity on each side.
        EXPECT_TRUE(c.less < c.more);
        EXPECT_FALSE(c.more < c.less);
        EXPECT_FALSE(c.less < c.less);
        // A copy is compared too, so copying must give a value that is not ordered after the
        // original.
        EXPECT_FALSE(c.more < EncodableValue(c.more));
    }
    // NaN is not less than itself, which keeps the order irreflexive even for NaN.
    EXPECT_FALSE(EncodableValue(nan) < EncodableValue(nan));
}

TEST(EncodableValueTest, DeeplyNestedKeysAreOrderedInOnePass) {
    // Values as deep as a message may nest, equal up to their last element at the top. An
    // order that asked both a < b and b < a of every equal pair would take 2^60 steps here and
    // the test would run into its timeout.
    constexpr int kDepth = kMaxNestingDepth - 4;
    // Each loop step wraps the previous value, so after kDepth steps list and map are kDepth
    // levels deep.
    EncodableValue list = 0;
    EncodableValue map = 0;
    for (int i = 0; i < kDepth; ++i) {
        list = EncodableList{list, i};
        map = EncodableMap{{map, i}};
    }
    // a and b differ only in their last top-level element, so a comparison must pass once over the
    // deep equal parts before reaching it.
    const EncodableValue a = EncodableList{list, map, 1};
    const EncodableValue b = EncodableList{list, map, 2};
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < EncodableValue(a));
    // As map keys, decoded from a message from outside.
    const StandardCodec codec;
    const EncodableValue keyed = EncodableMap{{a, "first"}, {b, "second"}};
    const auto decoded = codec.decode(codec.encode(keyed));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, keyed);
    // The decoded map finds b by value, so lookups with deep keys work after decoding.
    EXPECT_EQ(decoded->getIf<EncodableMap>()->at(b), EncodableValue("second"));
}

TEST(StandardCodecTest, DuplicateMapKeysKeepTheLastValue) {
    // Two entries with the same key "a", true then false; the decoded map keeps one entry holding
    // the later value.
    auto decoded = StandardCodec().decode(hex("0d 02 07 01 61 01 07 01 61 02"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, EncodableValue(EncodableMap{{"a", false}}));
}

TEST(EncodableValueTest, LooksUpTextKeysAndWidensIntegers) {
    const EncodableValue map = EncodableMap{{"user", EncodableValue()}, {"n", int32_t{3}}};
    ASSERT_NE(map.find("user"), nullptr);
    EXPECT_TRUE(map.find("user")->isNull());
    EXPECT_EQ(map.find("missing"), nullptr);
    // find on a value that is not a map returns null instead of failing.
    EXPECT_EQ(EncodableValue("text").find("user"), nullptr);
    EXPECT_EQ(map.find("n")->asInteger(), 3);
    // asInteger widens both integer kinds to int64, so 2^40 survives; a double gives no value even
    // when it is whole.
    EXPECT_EQ(EncodableValue(int64_t{1} << 40).asInteger(), int64_t{1} << 40);
    EXPECT_FALSE(EncodableValue(1.0).asInteger().has_value());
    // Doubles compare in a total order: NaN keys keep a map consistent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(EncodableValue(nan), EncodableValue(nan));
    EXPECT_NE(EncodableValue(0.0), EncodableValue(-0.0));
    // NaN, 1.0 and -NaN stay three keys, so the order tells NaNs apart by sign rather than merging
    // them.
    const EncodableValue keyed = EncodableMap{{nan, 1}, {1.0, 2}, {-nan, 3}};
    EXPECT_EQ(keyed.getIf<EncodableMap>()->size(), 3u);
    EXPECT_EQ(StandardCodec().decode(StandardCodec().encode(keyed)), keyed);
    // Same number, different kinds: not equal.
    EXPECT_NE(EncodableValue(int32_t{1}), EncodableValue(int64_t{1}));
}

// A call is the method name as text followed by its arguments; an envelope starts with 00 for
// success or 01 for error.
TEST(MethodCodecTest, EncodesCallsAndEnvelopes) {
    const MethodCodec codec;
    EXPECT_EQ(toHex(codec.encodeMethodCall({"m", EncodableValue()})), "07 01 6d 00");
    EXPECT_EQ(toHex(codec.encodeSuccessEnvelope(EncodableValue(int32_t{5}))), "00 03 05 00 00 00");
    // An empty message is written as null, so an error envelope is code, message and details in a
    // row: 07 01 63, then 00, then 00.
    EXPECT_EQ(toHex(codec.encodeErrorEnvelope({"c", "", EncodableValue()})), "01 07 01 63 00 00");
    EXPECT_EQ(toHex(codec.encodeErrorEnvelope({"c", "m", EncodableValue(true)})),
              "01 07 01 63 07 01 6d 01");

    auto call = codec.decodeMethodCall(
        codec.encodeMethodCall({"activate", EncodableValue(EncodableMap{{"id", int32_t{1}}})}));
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "activate");
    EXPECT_EQ(call->arguments, EncodableValue(EncodableMap{{"id", int32_t{1}}}));

    auto success = codec.decodeEnvelope(codec.encodeSuccessEnvelope(EncodableValue("ok")));
    ASSERT_TRUE(success.has_value());
    EXPECT_TRUE(success->ok());
    EXPECT_EQ(success->value, EncodableValue("ok"));

    auto error = codec.decodeEnvelope(codec.encodeErrorEnvelope({"bad-page", "No page", 3}));
    ASSERT_TRUE(error.has_value());
    ASSERT_FALSE(error->ok());
    EXPECT_EQ(error->error->code, "bad-page");
    EXPECT_EQ(error->error->message, "No page");
    EXPECT_EQ(error->error->details, EncodableValue(int32_t{3}));
}

// A rendered page travels as one large byte list among small fields; its message must not sit in
// a buffer twice its size because a field after the list grew the buffer once more.
TEST(MethodCodecTest, ALargeByteListIsEncodedIntoABufferOfItsOwnSize) {
    const std::vector<uint8_t> pixels(1 << 20, 0x5A);
    const EncodableValue value = EncodableMap{
        {"height", int32_t{512}},
        {"pixels", pixels},
        {"scale", 1.5},
        {"width", EncodableList{true, std::vector<double>{0.5}, "w"}},
    };
    const MethodCodec codec;
    const std::vector<std::vector<uint8_t>> encoded = {
        codec.standard().encode(value),
        codec.encodeSuccessEnvelope(value),
        codec.encodeMethodCall("render", value),
    };
    for (size_t i = 0; i < encoded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(encoded[i].size(), pixels.size());
        // The capacity stays within 1024 bytes of the size, so the output buffer was sized for the
        // whole message up front.
        EXPECT_LT(encoded[i].capacity(), encoded[i].size() + 1024);
    }
    EXPECT_EQ(codec.standard().decode(encoded[0]), value);
    EXPECT_EQ(codec.decodeEnvelope(encoded[1])->value, value);
    EXPECT_EQ(codec.decodeMethodCall(encoded[2])->arguments, value);
}

// A document or a rendered page given up to its message travels in one buffer from the sender's
// list to the receiver's: the message is built around the list, and the decoded list takes the
// message over. The bytes are those of the usual encoding either way.
TEST(MethodCodecTest, AByteListGivenUpToItsMessageIsNeitherCopiedNorCopiedBack) {
    const MethodCodec codec;
    // Fills bytes with i * 7 so contents vary, and reserves `room` spare bytes beyond them.
    const auto withRoom = [](size_t size, size_t room) {
        std::vector<uint8_t> bytes;
        bytes.reserve(size + room);
        for (size_t i = 0; i < size; ++i) {
            bytes.push_back(static_cast<uint8_t>(i * 7));
        }
        return bytes;
    };
    // Fields before and after the list, with aligned ones after it and inside a record. Put in
    // place, not listed: a list of values copies them, and the copy has no room.
    const auto valueAround = [](std::vector<uint8_t> bytes) {
        EncodableRecord record{kFirstRecordType, {}};
        record.fields.emplace_back(std::move(bytes));
        record.fields.emplace_back(0.25);
        EncodableMap map{{"a", int32_t{7}},
                         {"c", EncodableList{2.5, std::vector<int64_t>{1, 2}, "end"}}};
        map.emplace("b", std::move(record));
        return EncodableValue(std::move(map));
    };
    const auto listIn = [](EncodableValue& value) {
        auto* record = value.getIf<EncodableMap>()->at("b").getIf<EncodableRecord>();
        return record->fields[0].getIf<std::vector<uint8_t>>();
    };
    const MethodCodec records(StandardCodec({kFirstRecordType}));
    // 1 and 253 give a list shorter than the rest of the message; 70000 gives one longer, so both
    // sides of the takeover rule are covered.
    for (const size_t size : {size_t{1}, size_t{253}, size_t{70000}}) {
        SCOPED_TRACE(size);
        EncodableValue value = valueAround(withRoom(size, kMessageRoom));
        // Copied before the move; the copy has no spare room and serves as the reference encoding.
        const EncodableValue expected = value;
        const uint8_t* buffer = listIn(value)->data();

        std::vector<uint8_t> call = records.encodeMethodCall("open", std::move(value));
        EXPECT_EQ(call, records.encodeMethodCall("open", expected));
        // The message starts at the list's own data, so the encoder built the whole message around
        // the list in its buffer.
        EXPECT_EQ(call.data(), buffer);
        auto decoded = records.decodeMethodCall(std::move(call));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->arguments, expected);
        // Taken over when it is at least as long as the rest of the message.
        const bool adopted = size > 100;
        EXPECT_EQ(listIn(decoded->arguments)->data() == buffer, adopted);

        EncodableValue reply = valueAround(withRoom(size, kMessageRoom));
        buffer = listIn(reply)->data();
        std::vector<uint8_t> envelope = records.encodeSuccessEnvelope(std::move(reply));
        EXPECT_EQ(envelope, records.encodeSuccessEnvelope(expected));
        EXPECT_EQ(envelope.data(), buffer);
        auto result = records.decodeEnvelope(std::move(envelope));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value, expected);
        EXPECT_EQ(listIn(result->value)->data() == buffer, adopted);
    }
    // Without room the message is a buffer of its own, with the same bytes.
    EncodableValue tight = valueAround(std::vector<uint8_t>(5000, 0x33));
    const EncodableValue expected = tight;
    const uint8_t* buffer = listIn(tight)->data();
    std::vector<uint8_t> call = records.encodeMethodCall("open", std::move(tight));
    EXPECT_NE(call.data(), buffer);
    EXPECT_EQ(call, records.encodeMethodCall("open", expected));
    EXPECT_EQ(records.decodeMethodCall(std::move(call))->arguments, expected);
}

// Where a message read from its own buffer could go wrong: a long list as a map's key (keys are
// compared while reading), or as a map's value that a later value of the same key replaces.
// Each reads as the same message only looked at.
TEST(MethodCodecTest, AMessageGivenUpReadsAsTheSameOneOnlyLookedAt) {
    const MethodCodec codec;
    const std::vector<uint8_t> longList(300, 0x44);
    // A 300-byte byte list with the wide two-byte length, so it is long enough to take a given-up
    // buffer over.
    const std::string list = "08 fe 2c 01 " + toHex(longList);
    const struct {
        const char* name;
        std::string value;  // the envelope's value
    } cases[] = {
        {"as the only value", list},
        {"as a key", "0d 02 " + list + " 01 08 00 02"},
        {"replaced by the same key", "0d 02 07 01 6b " + list + " 07 01 6b 03 05 00 00 00"},
        {"replacing the same key", "0d 02 07 01 6b 03 05 00 00 00 07 01 6b " + list},
        {"in a list in a map", "0d 01 07 01 6b 0c 02 00 " + list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefixed with 00, so every case is a success envelope around its value.
        const std::vector<uint8_t> message = hex("00 " + c.value);
        const auto lookedAt = codec.decodeEnvelope(std::span<const uint8_t>(message));
        ASSERT_TRUE(lookedAt.has_value());
        const auto givenUp = codec.decodeEnvelope(std::vector<uint8_t>(message));
        ASSERT_TRUE(givenUp.has_value());
        EXPECT_EQ(givenUp->value, lookedAt->value);
    }
}

TEST(MethodCodecTest, RefusesMalformedCallsAndEnvelopes) {
    const MethodCodec codec;
    // Refused calls: empty input, a method name that is not text, a name with no arguments, and a
    // trailing byte.
    for (const char* bytes : {"", "03 01 00 00 00 00", "07 01 6d", "07 01 6d 00 00"}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(codec.decodeMethodCall(hex(bytes)).has_value());
    }
    // Refused envelopes: empty input, an unknown lead byte, a success without its value, trailing
    // bytes, a null error code, a message that is not text, and an error missing its details.
    for (const char* bytes : {"", "02 00", "00", "00 00 00", "01 00 00 00",
                              "01 07 01 63 03 00 00 00 00 00", "01 07 01 63 00"}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(codec.decodeEnvelope(hex(bytes)).has_value());
    }
}

TEST(ListReplyTest, WrapsAndUnwrapsBothForms) {
    auto success = unwrapListReply(wrapListReply(CallResult::success(EncodableValue(true))));
    ASSERT_TRUE(success.has_value());
    EXPECT_TRUE(success->ok());
    EXPECT_EQ(success->value, EncodableValue(true));

    // An error is wrapped as a three-element list of code, message and details.
    const EncodableValue wrappedError =
        wrapListReply(CallResult::failure("argument-error", "No address", "details"));
    EXPECT_EQ(wrappedError,
              EncodableValue(EncodableList{"argument-error", "No address", "details"}));
    auto error = unwrapListReply(wrappedError);
    ASSERT_TRUE(error.has_value());
    ASSERT_FALSE(error->ok());
    EXPECT_EQ(error->error->code, "argument-error");
    EXPECT_EQ(error->error->message, "No address");

    // A null message is allowed; other shapes are not replies.
    EXPECT_TRUE(
        unwrapListReply(EncodableList{"c", EncodableValue(), EncodableValue()}).has_value());
    // A bare value, an empty list, a two-element list and a list with an integer code are all
    // refused.
    for (const EncodableValue& bad :
         {EncodableValue(true), EncodableValue(EncodableList{}),
          EncodableValue(EncodableList{1, 2}), EncodableValue(EncodableList{1, "m", 3})}) {
        EXPECT_FALSE(unwrapListReply(bad).has_value());
    }
}

}  // namespace
}  // namespace engine
