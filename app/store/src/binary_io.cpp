/*
 * Encodes and decodes the store's values in its binary form: one type byte, then that kind's
 * payload. BinaryWriter appends to a heap buffer that it grows on demand, and it can patch bytes
 * it has already written. BinaryReader walks a span of bytes and throws BoxError on overrun or
 * malformed UTF-8. writeValue and readValue mirror each other. Records go through the
 * TypeRegistry's adapters, and the reader gathers their fields in per-thread, per-depth scratch
 * space. Integers, dates and integer lists travel as doubles, and the reader sizes each allocation
 * by the bytes actually left.
 */
#include "lumi/store/binary_io.h"

#include "lumi/store/coding.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"
#include "lumi/store/registry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumi::store {

// --- BinaryWriter

namespace {
// A write batch's buffer starts here and grows by grownCapacity().
constexpr std::size_t kInitialBufferSize = 4096;
}  // namespace

BinaryWriter::BinaryWriter()
    : buffer_(new std::uint8_t[kInitialBufferSize]), capacity_(kInitialBufferSize) {}

// Doubles the need and rounds it up to a power of two, so 5000 needed bytes give a 16384-byte
// buffer; growth is amortised over many appends.
std::size_t BinaryWriter::grownCapacity(std::size_t needed) {
    return std::bit_ceil(needed * 2);
}

// Only the size_ bytes already written are copied into the new buffer; the rest of the old
// capacity held nothing yet.
void BinaryWriter::ensure(std::size_t extra) {
    const std::size_t needed = size_ + extra;
    if (needed > capacity_) {
        const std::size_t grown = grownCapacity(needed);
        std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
        if (size_ > 0) {
            std::memcpy(bigger.get(), buffer_.get(), size_);
        }
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
}

// Returns room for `extra` bytes without counting them as written. The caller fills the room and
// then advances size_, either directly or through commit. Any later append may move the buffer and
// leave the pointer dangling.
std::uint8_t* BinaryWriter::reserve(std::size_t extra) {
    ensure(extra);
    return buffer_.get() + size_;
}

void BinaryWriter::writeU8(std::uint8_t v) {
    ensure(1);
    buffer_[size_++] = v;
}

void BinaryWriter::writeU32(std::uint32_t v) {
    coding::encodeFixed32(reserve(4), v);
    size_ += 4;
}

void BinaryWriter::writeDouble(double v) {
    coding::encodeDouble(reserve(8), v);
    size_ += 8;
}

void BinaryWriter::writeBytes(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    ensure(size);
    std::memcpy(buffer_.get() + size_, data, size);
    size_ += size;
}

// Overwrites a position that was already written, such as a placeholder reserved earlier. It
// neither grows the buffer nor moves size_.
void BinaryWriter::setU32At(std::size_t position, std::uint32_t v) {
    coding::encodeFixed32(buffer_.get() + position, v);
}

void BinaryWriter::setU8At(std::size_t position, std::uint8_t v) {
    buffer_[position] = v;
}

namespace {

// Lengths and counts are stored as 32-bit values, so anything longer is refused before a single
// byte of it is written.
std::uint32_t checkedCount(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        throw BoxError("A list, map or text is too long to be stored.");
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

// Text is its 32-bit byte length followed by the raw UTF-8, with no terminator.
void BinaryWriter::writeText(std::string_view utf8) {
    writeU32(checkedCount(utf8.size()));
    writeBytes(utf8.data(), utf8.size());
}

// --- BinaryReader

void BinaryReader::overrun() {
    throw BoxError(messages::kNotEnoughBytes);
}

// need(8) checks that eight bytes remain before decoding, so a short buffer ends in overrun rather
// than a read past the end.
double BinaryReader::readDouble() {
    need(8);
    const double v = coding::decodeDouble(data_.data() + pos_);
    pos_ += 8;
    return v;
}

std::string BinaryReader::readUtf8(std::size_t n) {
    return std::string(readUtf8View(n));
}

// The view points into the reader's own bytes, so it is valid only while those bytes are. The
// bytes must be well-formed UTF-8 first.
std::string_view BinaryReader::readUtf8View(std::size_t n) {
    auto s = readSpan(n);
    if (!isValidUtf8(s)) {
        throw BoxError(messages::kMalformedUtf8);
    }
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

namespace {

// The first byte from p on that is not ASCII, or end. Runs of ASCII are the common case: they
// are passed 16 bytes at a time where the processor compares vectors, else 8, and the byte is
// found from the high bits rather than byte by byte.
const std::uint8_t* skipAscii(const std::uint8_t* p, const std::uint8_t* end) {
#ifdef __SSE2__
    for (; end - p >= 16; p += 16) {
        // movemask gathers each byte's high bit into one bit of `high`, so its lowest set bit is
        // the offset of the first non-ASCII byte.
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (high != 0) {
            return p + std::countr_zero(static_cast<unsigned>(high));
        }
    }
#endif
    // A fallback that tests eight bytes at once. A set bit at position 8k+7 marks byte k, hence
    // the division by eight.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (const std::uint64_t high = word & kHighBits) {
            // The first such byte in memory order.
            return p + (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                   : std::countl_zero(high)) /
                           8;
        }
    }
    // The last fewer-than-8 bytes are checked one at a time.
    while (p < end && *p < 0x80) {
        ++p;
    }
    return p;
}

}  // namespace

// Accepts only shortest-form sequences of two to four bytes that decode to scalar values. C0 80 is
// refused because its value 0 is below the 0x80 minimum. ED A0 80 is refused because it decodes to
// the surrogate D800. A stray continuation byte or a lead byte of F8 or above is refused at once.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while ((p = skipAscii(p, end)) < end) {
        const std::uint8_t b0 = *p;
        int extra;
        char32_t min;
        char32_t cp;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = b0 & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `extra` continuation bytes need extra+1 bytes, so a sequence cut
        // off by the end fails here.
        if (end - p <= extra) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// --- Values

namespace {

// Caps the reader's recursion depth, so a file of deeply nested lists cannot exhaust the stack.
constexpr int kMaxDepth = 512;

// A double holds every integer up to 2^53 in magnitude exactly; larger magnitudes come back as the
// nearest double.
void writeIntAsDouble(BinaryWriter& out, std::int64_t v) {
    out.writeDouble(static_cast<double>(v));
}

// Integers travel as doubles; a reader truncates toward zero. Values beyond the range of a
// 64-bit integer (or NaN) cannot have been written by an integer and are clamped.
std::int64_t doubleToInt(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    // Truncation toward zero: 3.9 reads as 3 and -3.9 as -3. A value of 1e19 clamps to INT64_MAX.
    constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
    if (d >= kMax) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d <= -kMax) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

// Rounds toward the past rather than toward zero, so -1500 microseconds becomes -2 ms, and 1500
// becomes 1 ms.
std::int64_t floorDiv1000(std::int64_t us) {
    std::int64_t q = us / 1000;
    if (us % 1000 < 0) {
        --q;
    }
    return q;
}

// Clamps milliseconds to INT64_MAX/1000 in either sign, so multiplying by 1000 cannot overflow.
std::int64_t millisToMicros(std::int64_t ms) {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (ms > kLimit) {
        return kLimit * 1000;
    }
    if (ms < -kLimit) {
        return -kLimit * 1000;
    }
    return ms * 1000;
}

// An optional leading '-' followed by at least one digit. "" and "-" fail, while "007" and "-0"
// pass.
bool isDecimalText(std::string_view s) {
    std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size()) {
        return false;
    }
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// Bytes, and doubles laid out as the format's own little-endian doubles (see coding.h).
template <typename T>
void writeRaw(BinaryWriter& out, const std::vector<T>& list) {
    static_assert(sizeof(T) == 1 || std::is_same_v<T, double>);
    out.writeU32(checkedCount(list.size()));
    out.writeBytes(list.data(), list.size() * sizeof(T));
}

// Each value is written as a type byte followed by its payload; lists and maps recurse into their
// elements.
void writeValueImpl(BinaryWriter& out, const Value& value, const TypeRegistry& registry) {
    using K = Value::Kind;
    switch (value.kind()) {
        case K::None:
            out.writeU8(format::kNone);
            break;
        case K::Int:
            out.writeU8(format::kInt);
            writeIntAsDouble(out, value.toInt());
            break;
        case K::Double:
            out.writeU8(format::kDouble);
            out.writeDouble(value.toDouble());
            break;
        case K::Bool:
            out.writeU8(format::kBool);
            out.writeU8(value.toBool() ? 1 : 0);
            break;
        case K::Text:
            out.writeU8(format::kText);
            out.writeText(value.toText());
            break;
        case K::Bytes:
            out.writeU8(format::kBytes);
            writeRaw(out, value.toBytes());
            break;
        case K::IntList: {
            const auto& list = value.toIntList();
            out.writeU8(format::kIntList);
            out.writeU32(checkedCount(list.size()));
            // Reserves the room for all the elements once and encodes into it directly, then
            // commits, instead of growing the buffer per element.
            auto* p = out.reserve(list.size() * 8);
            for (std::size_t i = 0; i < list.size(); ++i) {
                coding::encodeDouble(p + i * 8, static_cast<double>(list[i]));
            }
            out.commit(list.size() * 8);
            break;
        }
        case K::DoubleList:
            out.writeU8(format::kDoubleList);
            writeRaw(out, value.toDoubleList());
            break;
        case K::BoolList: {
            const auto& list = value.toBoolList();
            out.writeU8(format::kBoolList);
            out.writeU32(checkedCount(list.size()));
            for (bool b : list) {
                out.writeU8(b ? 1 : 0);
            }
            break;
        }
        case K::TextList: {
            const auto& list = value.toTextList();
            out.writeU8(format::kTextList);
            out.writeU32(checkedCount(list.size()));
            for (const auto& s : list) {
                out.writeText(s);
            }
            break;
        }
        case K::List: {
            const auto& list = value.toList();
            out.writeU8(format::kList);
            out.writeU32(checkedCount(list.size()));
            for (const auto& v : list) {
                writeValueImpl(out, v, registry);
            }
            break;
        }
        case K::Map: {
            const auto& map = value.toMap();
            out.writeU8(format::kMap);
            out.writeU32(checkedCount(map.size()));
            for (const auto& [k, v] : map) {
                writeValueImpl(out, k, registry);
                writeValueImpl(out, v, registry);
            }
            break;
        }
        case K::DateTime: {
            const auto& dt = value.toDateTime();
            out.writeU8(format::kDateTimeWithZone);
            // Only whole milliseconds are stored, plus a byte for the zone flag.
            writeIntAsDouble(out, floorDiv1000(dt.microsecondsSinceEpoch));
            out.writeU8(dt.isUtc ? 1 : 0);
            break;
        }
        case K::BigInt: {
            const auto& text = value.toBigInt().decimal;
            // The length is stored in one byte, so longer text cannot be represented.
            if (!isDecimalText(text) || text.size() > 255) {
                throw BoxError("A big integer must be decimal text of at most 255 characters.");
            }
            out.writeU8(format::kBigInt);
            out.writeU8(static_cast<std::uint8_t>(text.size()));
            out.writeBytes(text.data(), text.size());
            break;
        }
        case K::Record: {
            const auto& record = value.toRecord();
            if (!record) {
                throw BoxError("A record value holds no record.");
            }
            const int id = record->typeId();
            const RecordAdapter* adapter = registry.adapter(id);
            if (!adapter) {
                throw BoxError("No codec is registered for type id " + std::to_string(id) + ".");
            }
            // A record's type byte is its type id shifted by kRecordTypeOffset, which keeps it
            // clear of the built-in kinds.
            out.writeU8(static_cast<std::uint8_t>(format::kRecordTypeOffset + id));
            // The field count is only known after the adapter has written, so a zero is put down
            // first and patched at countAt afterwards.
            const std::size_t countAt = out.size();
            out.writeU8(0);
            FieldWriter fields(out, registry);
            adapter->write(*record, fields);
            out.setU8At(countAt, static_cast<std::uint8_t>(fields.count()));
            break;
        }
    }
}

// A count read from the file says nothing about the bytes really there; reserve no more than
// the remaining bytes can hold.
template <typename V>
void reserveFor(V& v, std::uint32_t count, std::size_t remaining, std::size_t minElementSize) {
    // A claimed count of four billion with 100 bytes left and a minimum element size of 4 reserves
    // only 25 slots. A false count then fails on overrun rather than on allocation.
    v.reserve(std::min<std::size_t>(count, remaining / minElementSize));
}

Value readValueImpl(BinaryReader& in, const TypeRegistry& registry, int depth) {
    if (depth > kMaxDepth) {
        throw BoxError("A value is nested too deeply.");
    }
    const std::uint8_t type = in.readU8();
    switch (type) {
        case format::kNone:
            return {};
        case format::kInt:
            return Value(doubleToInt(in.readDouble()));
        case format::kDouble:
            return Value(in.readDouble());
        case format::kBool:
            return Value(in.readU8() != 0);
        case format::kText:
            return Value(in.readUtf8(in.readU32()));
        case format::kBytes: {
            // readU32 runs before readSpan, and the span is bounds-checked before any copy.
            auto s = in.readSpan(in.readU32());
            return Value(Bytes(s.begin(), s.end()));
        }
        case format::kIntList: {
            const std::uint32_t n = in.readU32();
            // Checking the span before sizing the list means that a huge count with too few bytes
            // throws before the list is allocated.
            auto s = in.readSpan(std::size_t{n} * 8);
            IntList list(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                list[i] = doubleToInt(coding::decodeDouble(s.data() + std::size_t{i} * 8));
            }
            return Value(std::move(list));
        }
        case format::kDoubleList: {
            const std::uint32_t n = in.readU32();
            auto s = in.readSpan(std::size_t{n} * 8);
            DoubleList list(n);
            if (n > 0) {
                // The stored doubles are already in memory's own layout (see coding.h).
                std::memcpy(list.data(), s.data(), s.size());
            }
            return Value(std::move(list));
        }
        case format::kBoolList: {
            const std::uint32_t n = in.readU32();
            auto s = in.readSpan(n);
            BoolList list(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                list[i] = s[i] != 0;
            }
            return Value(std::move(list));
        }
        case format::kTextList: {
            const std::uint32_t n = in.readU32();
            TextList list;
            // Each text takes at least its four-byte length; a list element or map key takes at
            // least its type byte, which is why the minimums are 4, 1 and 2.
            reserveFor(list, n, in.remaining(), 4);
            for (std::uint32_t i = 0; i < n; ++i) {
                list.push_back(in.readUtf8(in.readU32()));
            }
            return Value(std::move(list));
        }
        case format::kList: {
            const std::uint32_t n = in.readU32();
            ValueList list;
            reserveFor(list, n, in.remaining(), 1);
            for (std::uint32_t i = 0; i < n; ++i) {
                list.push_back(readValueImpl(in, registry, depth + 1));
            }
            return Value(std::move(list));
        }
        case format::kMap: {
            const std::uint32_t n = in.readU32();
            ValueMap map;
            reserveFor(map, n, in.remaining(), 2);
            for (std::uint32_t i = 0; i < n; ++i) {
                Value k = readValueImpl(in, registry, depth + 1);
                Value v = readValueImpl(in, registry, depth + 1);
                map.emplace_back(std::move(k), std::move(v));
            }
            return Value(std::move(map));
        }
        // The form without a zone flag reads as non-UTC; the writer always writes the form with
        // the zone flag.
        case format::kDateTime: {
            const std::int64_t ms = doubleToInt(in.readDouble());
            return Value(DateTime{millisToMicros(ms), false});
        }
        case format::kDateTimeWithZone: {
            const std::int64_t ms = doubleToInt(in.readDouble());
            const bool utc = in.readU8() != 0;
            return Value(DateTime{millisToMicros(ms), utc});
        }
        case format::kBigInt: {
            // The one-byte length caps big integers at 255 characters, matching the writer.
            const std::uint8_t n = in.readU8();
            std::string text = in.readUtf8(n);
            if (!isDecimalText(text)) {
                throw BoxError("Malformed big integer.");
            }
            return Value(BigInt{std::move(text)});
        }
        default:
            break;
    }
    // Any type byte that is not a built-in kind is taken as a record. Bytes below the offset, or
    // bytes without a registered adapter, are rejected.
    const int id = static_cast<int>(type) - format::kRecordTypeOffset;
    const RecordAdapter* adapter = id >= 0 ? registry.adapter(id) : nullptr;
    if (!adapter) {
        throw BoxError("Cannot read, unknown type byte " + std::to_string(type) +
                       ": no codec is registered for it.");
    }
    const std::uint8_t n = in.readU8();
    // The fields' room is kept from record to record, one set per thread and nesting depth:
    // a box of many records then reads them without allocating any.
    // A deque, since growing it must not move the fields a reading further out holds.
    thread_local std::deque<RecordFields> reused;
    // A nested record reads into the next slot, so an outer record's fields stay intact while an
    // inner one is read. Growing a deque at its end leaves references to existing slots valid.
    if (reused.size() <= static_cast<std::size_t>(depth)) {
        reused.resize(static_cast<std::size_t>(depth) + 1);
    }
    RecordFields& fields = reused[static_cast<std::size_t>(depth)];
    fields.clear();
    fields.reserve(n);
    for (std::uint8_t i = 0; i < n; ++i) {
        const std::uint8_t index = in.readU8();
        // Text fields are passed as views into the reader's buffer rather than copied. This is why
        // the fields are cleared right after the adapter has read them.
        if (in.peekU8() == format::kText) {
            in.readU8();
            fields.addText(index, in.readUtf8View(in.readU32()));
        } else {
            fields.add(index, readValueImpl(in, registry, depth + 1));
        }
    }
    // The adapter must build its record from the fields during this call, since the views and
    // values are gone once the fields are cleared.
    RecordPtr record = adapter->read(fields);
    fields.clear();
    if (!record) {
        throw BoxError("The codec of type id " + std::to_string(id) + " built no record.");
    }
    return Value(std::move(record));
}

}  // namespace

void writeValue(BinaryWriter& out, const Value& value, const TypeRegistry& registry) {
    writeValueImpl(out, value, registry);
}

// Every read starts at depth 0, and each list, map or record level adds one up to kMaxDepth.
Value readValue(BinaryReader& in, const TypeRegistry& registry) {
    return readValueImpl(in, registry, 0);
}

}  // namespace lumi::store
