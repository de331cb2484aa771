/*
 * Encodes EncodableValue trees in a tagged binary format and defines the total order and equality
 * those values need as map keys. Each value is written as a type byte, then a size where needed,
 * then little-endian contents, with doubles and typed lists aligned from the start of the buffer.
 * It is read back through a bounds-checked Reader that has a nesting limit and a list of accepted
 * record types. MethodCodec frames a call as a method name followed by its arguments, and a reply
 * as a kind byte followed by a result or an error triple. When the caller gives up a message by
 * rvalue, encoding builds it inside the buffer of its largest byte list. Decoding can likewise
 * hand the message's own buffer to one large byte list instead of copying it.
 */
#include "engine/codec.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>
#include <tuple>
#include <utility>

#include "codec_format.h"

namespace engine {

namespace {

// -1, 0 or 1 for an ordering.
template <typename Order>
int sign(Order order) {
    // Works for std::strong_ordering and plain integers alike, since both compare with the literal
    // 0.
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Doubles order totally (NaN included), so any decoded map keeps a strict weak order.
int compareDoubles(double a, double b) {
    // std::strong_order on doubles is the IEEE total order: -0.0 sorts before 0.0 and NaNs have
    // fixed places. As a result, doubleEqual treats 0.0 and -0.0 as different and a NaN as equal
    // to one with the same bits.
    return sign(std::strong_order(a, b));
}
bool doubleEqual(double a, double b) {
    return compareDoubles(a, b) == 0;
}

int compareValues(const EncodableValue& a, const EncodableValue& b);

// Element by element, each pair compared once: a less-than over nested values that asked both
// x < y and y < x of every pair would take time exponential in the nesting, which a message from
// outside can choose.
template <typename Range, typename Compare>
int compareRanges(const Range& a, const Range& b, Compare compare) {
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end() && y != b.end(); ++x, ++y) {
        if (const int c = compare(*x, *y); c != 0) {
            return c;
        }
    }
    // When one range is a prefix of the other, the shorter one orders first: [1, 2] comes before
    // [1, 2, 3].
    return sign(a.size() <=> b.size());
}

int compareLists(const EncodableList& a, const EncodableList& b) {
    return compareRanges(a, b, compareValues);
}

// Negative, zero or positive as a orders before, with or after b.
int compareValues(const EncodableValue& a, const EncodableValue& b) {
    const auto& va = a.variant();
    const auto& vb = b.variant();
    // Values of different kinds order by their place in the variant, so an int32 5 and an int64 5
    // are distinct keys.
    if (va.index() != vb.index()) {
        return sign(va.index() <=> vb.index());
    }
    return std::visit(
        [&vb](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            const V& y = std::get<V>(vb);
            if constexpr (std::is_same_v<V, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                return compareRanges(x, y, [](const auto& p, const auto& q) {
                    const int c = compareValues(p.first, q.first);
                    return c != 0 ? c : compareValues(p.second, q.second);
                });
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                return compareLists(x, y);
            } else if constexpr (std::is_same_v<V, EncodableRecord>) {
                // Records order by type first, then by their fields compared as lists.
                return x.type != y.type ? sign(x.type <=> y.type)
                                        : compareLists(x.fields, y.fields);
            } else if constexpr (std::is_same_v<V, double>) {
                return compareDoubles(x, y);
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                return compareRanges(x, y, compareDoubles);
            } else {
                return sign(x <=> y);  // texts, numbers and arrays of them, in one pass
            }
        },
        va);
}

}  // namespace

// fields compare with the EncodableValue operator== below, so the double rules hold inside records
// too.
bool EncodableRecord::operator==(const EncodableRecord& other) const {
    return type == other.type && fields == other.fields;
}

bool EncodableRecord::operator<(const EncodableRecord& other) const {
    // Agrees with compareValues on records, so EncodableRecord's < and EncodableValue's < never
    // disagree.
    return type != other.type ? type < other.type : compareLists(fields, other.fields) < 0;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    // The kinds must match: an int32 never equals an int64 holding the same number.
    if (a.value_.index() != b.value_.index()) {
        return false;
    }
    return std::visit(
        [&b](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            const V& y = std::get<V>(b.value_);
            if constexpr (std::is_same_v<V, EncodableMap>) {
                return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                  [](const auto& p, const auto& q) {
                                      return p.first == q.first && p.second == q.second;
                                  });
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                  [](const auto& p, const auto& q) { return p == q; });
            } else if constexpr (std::is_same_v<V, double>) {
                // Doubles compare by total order rather than ==, so equality agrees with operator<
                // on NaN and signed zero.
                return doubleEqual(x, y);
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                return std::equal(x.begin(), x.end(), y.begin(), y.end(), doubleEqual);
            } else {
                return x == y;
            }
        },
        a.value_);
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return compareValues(a, b) < 0;
}

std::optional<int64_t> EncodableValue::asInteger() const {
    // Widens either integer width to int64. A double, or any other kind, gives nullopt rather than
    // a conversion.
    if (const auto* v = getIf<int32_t>()) {
        return *v;
    }
    if (const auto* v = getIf<int64_t>()) {
        return *v;
    }
    return std::nullopt;
}

std::optional<std::string> EncodableValue::asString() const {
    if (const auto* v = getIf<std::string>()) {
        return *v;
    }
    return std::nullopt;
}

const EncodableValue* EncodableValue::find(const std::string& key) const {
    const auto* map = getIf<EncodableMap>();
    if (map == nullptr) {
        return nullptr;
    }
    // Only a string key can match: a map keyed by the int32 1 is not found by find("1"). A value
    // that is not a map returns nullptr.
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

namespace {

using namespace format;

// Appends the bytes of values. It may leave out the bytes of one byte list, the payload, noting
// where they belong: the message is then built around the payload's own buffer. Alignment counts
// from the start of the whole message, the payload's bytes included.
struct Writer {
    static constexpr size_t kNone = size_t(-1);

    std::vector<uint8_t>& out;
    const std::vector<uint8_t>* payload = nullptr;
    // kNone means write() has not yet reached the payload's place.
    size_t payloadAt = kNone;

    // Until the payload's place is noted, only out counts; after that, the payload's bytes count
    // as if written. For example, with 10 bytes in out and a 1000-byte payload noted, the position
    // is 1010.
    size_t position() const { return out.size() + (payloadAt == kNone ? 0 : payload->size()); }
};

void writeSize(Writer& w, size_t size) {
    std::vector<uint8_t>& out = w.out;
    // Below kSize16, one byte holds the size. Up to 0xFFFF, the kSize16 marker is followed by two
    // bytes, low byte first, so 0x1234 goes out as kSize16, 0x34, 0x12. Larger sizes take the
    // kSize32 marker and four bytes.
    if (size < kSize16) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(kSize16);
        out.push_back(static_cast<uint8_t>(size));
        out.push_back(static_cast<uint8_t>(size >> 8));
    } else {
        out.push_back(kSize32);
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
    }
}

template <typename T>
void writeLittleEndian(Writer& w, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // Copies the host bytes and reverses them on big-endian hosts, so the wire order is
    // little-endian on every host.
    if constexpr (std::endian::native == std::endian::big) {
        std::reverse(std::begin(bytes), std::end(bytes));
    }
    w.out.insert(w.out.end(), std::begin(bytes), std::end(bytes));
}

void writeAlignment(Writer& w, size_t alignment) {
    // Pads with zeros up to position(), so the padding matches what Reader::align skips when it
    // measures from the start of the same message.
    while (w.position() % alignment != 0) {
        w.out.push_back(0);
    }
}

// At least the bytes writeValue appends for a value, wherever it starts: the output is reserved
// once, so a large byte list is never copied into a buffer twice its size when a field follows.
size_t encodedSizeBound(const EncodableValue& value) {
    // For example, a 100-byte string is bounded by 113 bytes: 13 for the head plus its contents.
    constexpr size_t kHead = 1 + 5 + 7;  // type, longest size, most alignment padding
    return std::visit(
        [](const auto& v) -> size_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate> || std::is_same_v<V, bool>) {
                return 1;
            } else if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, int64_t> ||
                                 std::is_same_v<V, double>) {
                return kHead + sizeof(V);
            } else if constexpr (std::is_same_v<V, std::string> ||
                                 std::is_same_v<V, std::vector<uint8_t>>) {
                return kHead + v.size();
            } else if constexpr (std::is_same_v<V, std::vector<int32_t>> ||
                                 std::is_same_v<V, std::vector<int64_t>> ||
                                 std::is_same_v<V, std::vector<double>>) {
                return kHead + v.size() * sizeof(typename V::value_type);
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                size_t total = kHead;
                for (const auto& element : v) {
                    total += encodedSizeBound(element);
                }
                return total;
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                size_t total = kHead;
                for (const auto& [key, element] : v) {
                    total += encodedSizeBound(key) + encodedSizeBound(element);
                }
                return total;
            } else if constexpr (std::is_same_v<V, EncodableRecord>) {
                // Two heads: one for the record's type byte and one for the kList header of its
                // fields.
                size_t total = 2 * kHead;
                for (const auto& field : v.fields) {
                    total += encodedSizeBound(field);
                }
                return total;
            }
        },
        value.variant());
}

template <typename T>
void writeTypedList(Writer& w, Type type, const std::vector<T>& list) {
    w.out.push_back(type);
    writeSize(w, list.size());
    // Aligns to the element size after the header. An int64 list whose type and size end at
    // position 2 therefore gets 6 zero bytes before its first element.
    writeAlignment(w, sizeof(T));
    for (T element : list) {
        writeLittleEndian(w, element);
    }
}

void write(Writer& w, const EncodableValue& value);

// The largest byte list in a value, or nullptr when it holds none.
std::vector<uint8_t>* largestByteList(EncodableValue& value) {
    // Only a strictly larger list replaces the current pick, so among lists of equal size the
    // first in visiting order wins. Map keys are not searched, only map values.
    std::vector<uint8_t>* largest = nullptr;
    const auto consider = [&largest](std::vector<uint8_t>* candidate) {
        if (candidate != nullptr && (largest == nullptr || candidate->size() > largest->size())) {
            largest = candidate;
        }
    };
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                consider(&v);
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                for (auto& element : v) {
                    consider(largestByteList(element));
                }
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                for (auto& [key, element] : v) {
                    consider(largestByteList(element));
                }
            } else if constexpr (std::is_same_v<V, EncodableRecord>) {
                for (auto& field : v.fields) {
                    consider(largestByteList(field));
                }
            }
        },
        value.variant());
    return largest;
}

// Writes a message given up by its caller. Its largest byte list becomes the message's buffer
// when that buffer has room for the rest of the message: the rest is written beside it and put
// around its bytes in place, so a large list is not copied. Otherwise it is encoded as usual.
template <typename WriteAll>
std::vector<uint8_t> encodeAround(EncodableValue& value, size_t sizeBound, WriteAll writeAll) {
    // The returned pointer points into value, which must stay unchanged until its buffer is taken
    // below.
    std::vector<uint8_t>* payload = largestByteList(value);
    if (payload == nullptr || payload->empty()) {
        std::vector<uint8_t> out;
        out.reserve(sizeBound);
        Writer w{out};
        writeAll(w);
        return out;
    }
    std::vector<uint8_t> rest;
    // sizeBound counts the payload's bytes once, so the rest needs at most sizeBound minus them.
    rest.reserve(sizeBound - payload->size());
    Writer w{rest, payload};
    writeAll(w);
    // write() noted in payloadAt how many bytes of rest come before the payload; the remaining
    // bytes of rest go after it.
    const size_t before = w.payloadAt;
    const size_t count = payload->size();
    const size_t total = rest.size() + count;
    std::vector<uint8_t> message;
    // Example: rest is 10 bytes with the payload due after 6, and the payload is 1000 bytes in a
    // 1024-byte buffer. The total of 1010 fits, so the payload moves to 6..1005, the first 6 bytes
    // of rest go in front and its last 4 go after.
    if (payload->capacity() >= total) {
        message = std::move(*payload);
        message.resize(total);  // within its capacity: the buffer stays where it is
        // memmove is needed because source and target overlap whenever before is less than count.
        std::memmove(message.data() + before, message.data(), count);
    } else {
        message.resize(total);
        std::memcpy(message.data() + before, payload->data(), count);
    }
    std::memcpy(message.data(), rest.data(), before);
    std::memcpy(message.data() + before + count, rest.data() + before, rest.size() - before);
    return message;
}

// A message given up by its caller, whose byte list may take over its buffer: the first list
// that is at least as long as the rest of the message does, unless it is in a map's key (keys
// are compared while the message is read). It is read as an empty list with a buffer of its own,
// found again by that buffer once the whole message is read and only then given the message's.
struct Adoption {
    // The caller's buffer that one list may take over; nullptr turns adoption off.
    std::vector<uint8_t>* message = nullptr;
    const uint8_t* marker = nullptr;  // the stand-in list's buffer, once there is one
    size_t offset = 0;                // where the list's bytes start in the message
    // Length of the list's bytes, which settle keeps after moving them to the front.
    size_t size = 0;
    // The stand-in went with a map value that a later one of the same key replaced; its buffer
    // may now be another list's.
    bool dropped = false;
};

// The byte list in a value whose buffer is at `data`, or nullptr.
std::vector<uint8_t>* listWithBuffer(EncodableValue& value, const uint8_t* data) {
    if (auto* list = value.getIf<std::vector<uint8_t>>()) {
        return list->data() == data ? list : nullptr;
    }
    std::vector<uint8_t>* found = nullptr;
    // Searches depth first through list elements, map values and record fields, and any_of stops
    // at the first match. Keys are not searched, because reading never marks a list inside a key.
    const auto search = [&](EncodableValue& v) {
        return (found = listWithBuffer(v, data)) != nullptr;
    };
    if (auto* list = value.getIf<EncodableList>()) {
        std::any_of(list->begin(), list->end(), search);
    } else if (auto* map = value.getIf<EncodableMap>()) {
        std::any_of(map->begin(), map->end(), [&](auto& entry) { return search(entry.second); });
    } else if (auto* record = value.getIf<EncodableRecord>()) {
        std::any_of(record->fields.begin(), record->fields.end(), search);
    }
    return found;
}

// Reads from a message with bounds checks; every failure ends the whole decoding.
class Reader {
  public:
    // pos is held by reference, so the caller's position advances with every read and shows how
    // far decoding got.
    Reader(std::span<const uint8_t> bytes, size_t& pos, Adoption* adoption = nullptr)
        : bytes_(bytes), pos_(pos), adoption_(adoption) {}

    size_t total() const { return bytes_.size(); }
    Adoption* adoption() const { return adoption_; }
    // Reads a map's key, in which no list takes the message over.
    template <typename Read>
    auto withoutAdoption(Read read) {
        // Adoption is off for the key's whole subtree and back on afterwards, even when the key is
        // a list that holds byte lists.
        Adoption* kept = std::exchange(adoption_, nullptr);
        auto value = read();
        adoption_ = kept;
        return value;
    }

    size_t remaining() const { return bytes_.size() - pos_; }

    std::optional<uint8_t> byte() {
        if (remaining() < 1) {
            return std::nullopt;
        }
        return bytes_[pos_++];
    }

    template <typename T>
    std::optional<T> number() {
        if (remaining() < sizeof(T)) {
            return std::nullopt;
        }
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, bytes_.data() + pos_, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) {
            std::reverse(std::begin(raw), std::end(raw));
        }
        pos_ += sizeof(T);
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // A first byte below kSize16 is the size itself, kSize16 announces two more bytes, and any
    // other value is read as the four-byte form.
    std::optional<size_t> size() {
        auto first = byte();
        if (!first) {
            return std::nullopt;
        }
        if (*first < kSize16) {
            return *first;
        }
        if (*first == kSize16) {
            auto v = number<uint16_t>();
            return v ? std::optional<size_t>(*v) : std::nullopt;
        }
        auto v = number<uint32_t>();
        return v ? std::optional<size_t>(*v) : std::nullopt;
    }

    bool align(size_t alignment) {
        // Padding counts from the start of bytes, as the writer's alignment counts from the start
        // of the message. At position 5, alignment 8 needs 3 bytes; at 8 it needs none.
        size_t padding = (alignment - pos_ % alignment) % alignment;
        if (remaining() < padding) {
            return false;
        }
        pos_ += padding;
        return true;
    }

    // Has no bounds check of its own; each caller compares count with remaining() first.
    std::span<const uint8_t> take(size_t count) {
        auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t& pos_;
    Adoption* adoption_;
};

template <typename T>
std::optional<EncodableValue> readTypedList(Reader& in) {
    auto count = in.size();
    // Compares the count with the bytes left by division, so a huge count cannot overflow a
    // multiplication: 3 int64s with 20 bytes left fail, because 20 / 8 is 2. Passing this check is
    // what lets the loop dereference number<T>() without testing it.
    if (!count || !in.align(sizeof(T)) || *count > in.remaining() / sizeof(T)) {
        return std::nullopt;
    }
    std::vector<T> list;
    list.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
        list.push_back(*in.number<T>());
    }
    return EncodableValue(std::move(list));
}

}  // namespace

StandardCodec::StandardCodec(std::vector<uint8_t> recordTypes)
    : recordTypes_(std::move(recordTypes)) {}

bool StandardCodec::acceptsRecordType(uint8_t type) const {
    // A type must be at or above kFirstRecordType and also registered; a registered type below
    // that bound is still refused.
    return type >= kFirstRecordType &&
           std::find(recordTypes_.begin(), recordTypes_.end(), type) != recordTypes_.end();
}

std::vector<uint8_t> StandardCodec::encode(const EncodableValue& value) const {
    std::vector<uint8_t> out;
    out.reserve(encodedSizeBound(value));
    writeValue(out, value);
    return out;
}

// Appends to out, so alignment counts from the start of out, including any bytes already in it.
// The decoder must measure from the same start.
void StandardCodec::writeValue(std::vector<uint8_t>& out, const EncodableValue& value) const {
    Writer w{out};
    write(w, value);
}

namespace {

void write(Writer& w, const EncodableValue& value) {
    std::vector<uint8_t>& out = w.out;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<V, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<V, int32_t>) {
                out.push_back(kInt32);
                writeLittleEndian(w, v);
            } else if constexpr (std::is_same_v<V, int64_t>) {
                out.push_back(kInt64);
                writeLittleEndian(w, v);
            } else if constexpr (std::is_same_v<V, double>) {
                out.push_back(kFloat64);
                // Only doubles align when they stand alone; int32 and int64 values follow their
                // type byte directly.
                writeAlignment(w, 8);
                writeLittleEndian(w, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                out.push_back(kString);
                writeSize(w, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                out.push_back(kUint8List);
                writeSize(w, v.size());
                // The payload is matched by address, so an equal list elsewhere is still written
                // in full. For the payload itself, only the size header goes into out, and
                // payloadAt records where its bytes belong.
                if (&v == w.payload) {
                    w.payloadAt = out.size();
                } else {
                    out.insert(out.end(), v.begin(), v.end());
                }
            } else if constexpr (std::is_same_v<V, std::vector<int32_t>>) {
                writeTypedList(w, kInt32List, v);
            } else if constexpr (std::is_same_v<V, std::vector<int64_t>>) {
                writeTypedList(w, kInt64List, v);
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                writeTypedList(w, kFloat64List, v);
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                out.push_back(kList);
                writeSize(w, v.size());
                for (const auto& element : v) {
                    write(w, element);
                }
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                out.push_back(kMap);
                writeSize(w, v.size());
                for (const auto& [key, element] : v) {
                    write(w, key);
                    write(w, element);
                }
            } else if constexpr (std::is_same_v<V, EncodableRecord>) {
                // A record is its type byte followed by an ordinary list of fields, which
                // readTyped reads back as one whole value.
                out.push_back(v.type);
                out.push_back(kList);
                writeSize(w, v.fields.size());
                for (const auto& field : v.fields) {
                    write(w, field);
                }
            }
        },
        value.variant());
}

}  // namespace

namespace {

std::optional<EncodableValue> readAt(const StandardCodec& codec, Reader& in, int depth);

std::optional<EncodableValue> readTyped(const StandardCodec& codec, Reader& in, uint8_t type,
                                        int depth) {
    switch (type) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt32: {
            auto v = in.number<int32_t>();
            return v ? std::optional<EncodableValue>(*v) : std::nullopt;
        }
        case kInt64: {
            auto v = in.number<int64_t>();
            return v ? std::optional<EncodableValue>(*v) : std::nullopt;
        }
        case kFloat64: {
            if (!in.align(8)) {
                return std::nullopt;
            }
            auto v = in.number<double>();
            return v ? std::optional<EncodableValue>(*v) : std::nullopt;
        }
        case kString:
        case kUint8List: {
            auto count = in.size();
            if (!count || *count > in.remaining()) {
                return std::nullopt;
            }
            auto bytes = in.take(*count);
            if (type == kString) {
                return EncodableValue(std::string(bytes.begin(), bytes.end()));
            }
            Adoption* adoption = in.adoption();
            // Only the first list long enough takes over, one at least half the message: in a
            // 1000-byte message, a count of 600 qualifies and 400 does not. Once marker is set, no
            // later list can take over.
            if (adoption != nullptr && adoption->marker == nullptr && *count * 2 >= in.total()) {
                std::vector<uint8_t> standIn;
                // Reserving gives the empty list a buffer of its own, so its data() is a non-null
                // address that no other live list shares.
                standIn.reserve(1);
                adoption->marker = standIn.data();
                // bytes lies inside the caller's message, so the difference is the list's offset
                // in that buffer.
                adoption->offset = size_t(bytes.data() - adoption->message->data());
                adoption->size = *count;
                return EncodableValue(std::move(standIn));
            }
            return EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
        case kInt32List:
            return readTypedList<int32_t>(in);
        case kInt64List:
            return readTypedList<int64_t>(in);
        case kFloat64List:
            return readTypedList<double>(in);
        case kList: {
            auto count = in.size();
            // Every element takes at least one byte.
            if (!count || *count > in.remaining()) {
                return std::nullopt;
            }
            EncodableList list;
            list.reserve(*count);
            for (size_t i = 0; i < *count; ++i) {
                auto element = readAt(codec, in, depth + 1);
                if (!element) {
                    return std::nullopt;
                }
                list.push_back(std::move(*element));
            }
            return EncodableValue(std::move(list));
        }
        case kMap: {
            auto count = in.size();
            // A key and a value each take at least one byte, hence the half.
            if (!count || *count > in.remaining() / 2) {
                return std::nullopt;
            }
            EncodableMap map;
            for (size_t i = 0; i < *count; ++i) {
                // Keys are read without adoption, so a large byte list used as a key is copied and
                // compares by its real bytes.
                auto key = in.withoutAdoption([&] { return readAt(codec, in, depth + 1); });
                if (!key) {
                    return std::nullopt;
                }
                auto element = readAt(codec, in, depth + 1);
                if (!element) {
                    return std::nullopt;
                }
                const auto earlier = map.find(*key);
                if (earlier == map.end()) {
                    map.emplace(std::move(*key), std::move(*element));
                    continue;
                }
                // On a duplicate key, the later value replaces the earlier one. If the earlier one
                // held the marked list, that list's buffer is freed with it, so dropped is set for
                // the whole message; marker stays set, so no later list takes over either.
                Adoption* adoption = in.adoption();
                if (adoption != nullptr && adoption->marker != nullptr &&
                    listWithBuffer(earlier->second, adoption->marker) != nullptr) {
                    adoption->dropped = true;
                }
                earlier->second = std::move(*element);
            }
            return EncodableValue(std::move(map));
        }
        default:
            break;
    }
    // Any type byte not handled above is read as a record type and must be registered.
    if (!codec.acceptsRecordType(type)) {
        return std::nullopt;
    }
    auto fields = readAt(codec, in, depth + 1);
    // The fields must decode as a list; any other value makes the message invalid.
    if (!fields || !fields->is<EncodableList>()) {
        return std::nullopt;
    }
    return EncodableValue(EncodableRecord{type, std::move(*fields->getIf<EncodableList>())});
}

std::optional<EncodableValue> readAt(const StandardCodec& codec, Reader& in, int depth) {
    // Depth grows by one for each list element, map entry or record's fields, which bounds
    // recursion on nested input. Top-level values are read at depth 0.
    if (depth > kMaxNestingDepth) {
        return std::nullopt;
    }
    auto type = in.byte();
    if (!type) {
        return std::nullopt;
    }
    return readTyped(codec, in, *type, depth);
}

}  // namespace

std::optional<EncodableValue> StandardCodec::readValue(std::span<const uint8_t> bytes,
                                                       size_t& pos) const {
    // A pos equal to the size gets through here and then fails when the type byte is read.
    if (pos > bytes.size()) {
        return std::nullopt;
    }
    Reader in(bytes, pos);
    return readAt(*this, in, 0);
}

std::optional<EncodableValue> StandardCodec::decode(std::span<const uint8_t> bytes) const {
    size_t pos = 0;
    auto value = readValue(bytes, pos);
    // Trailing bytes after the value make the whole input invalid.
    if (!value || pos != bytes.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

// The values of one message in turn. A message given up by its caller may hand its buffer to a
// byte list (see Adoption).
class MessageReader {
  public:
    // owned is the caller's buffer that bytes views, or nullptr when the bytes may not be taken
    // over.
    MessageReader(const StandardCodec& codec, std::span<const uint8_t> bytes,
                  std::vector<uint8_t>* owned)
        : codec_(codec), bytes_(bytes) {
        adoption_.message = owned;
    }

    bool atEnd() const { return pos_ == bytes_.size(); }
    // Reads the envelope's kind byte at index 0 and starts the values after it; for envelopes it
    // must come before next().
    bool first(uint8_t& byte) {
        if (bytes_.empty()) {
            return false;
        }
        byte = bytes_[0];
        pos_ = 1;
        return true;
    }

    std::optional<EncodableValue> next() {
        if (pos_ > bytes_.size()) {
            return std::nullopt;
        }
        // Each value gets a fresh Reader over the shared pos_, while adoption_ lasts across all
        // values, so at most one list in the whole message takes over its buffer.
        Reader in(bytes_, pos_, adoption_.message != nullptr ? &adoption_ : nullptr);
        return readAt(codec_, in, 0);
    }

    // Once the whole message is read: gives the message's buffer to the list that stands in for
    // it in `value`, with its bytes moved to the front and the rest of the message cut off. The
    // stand-in is found by its buffer, as values are moved, never copied, into the decoded value.
    void settle(EncodableValue& value) {
        // If dropped is set, the marked list's buffer was freed along with a replaced map value,
        // and its old address may now belong to another list, so no search is made.
        if (adoption_.marker == nullptr || adoption_.dropped) {
            return;
        }
        if (std::vector<uint8_t>* list = listWithBuffer(value, adoption_.marker)) {
            *list = std::move(*adoption_.message);
            std::memmove(list->data(), list->data() + adoption_.offset, adoption_.size);
            // Shrinking keeps the capacity of the whole message.
            list->resize(adoption_.size);
            // Cleared so that a second settle does nothing.
            adoption_.marker = nullptr;
        }
    }

  private:
    const StandardCodec& codec_;
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    Adoption adoption_;
};
static_assert(std::is_nothrow_move_constructible_v<EncodableValue>,
              "a list of values must move its elements when it grows, for adoption to hold");

// A call is a string method name followed by one arguments value and nothing after it. Only the
// arguments are searched for the marked list, since the name is a string.
std::optional<MethodCall> readMethodCall(MessageReader& in) {
    auto method = in.next();
    if (!method || !method->is<std::string>()) {
        return std::nullopt;
    }
    auto arguments = in.next();
    if (!arguments || !in.atEnd()) {
        return std::nullopt;
    }
    // settle runs after the atEnd check, so a message with trailing bytes is refused before its
    // buffer is given away.
    in.settle(*arguments);
    return MethodCall{std::move(*method->getIf<std::string>()), std::move(*arguments)};
}

std::optional<CallResult> readEnvelope(MessageReader& in) {
    uint8_t kind = 0;
    if (!in.first(kind)) {
        return std::nullopt;
    }
    if (kind == kEnvelopeSuccess) {
        auto value = in.next();
        if (!value || !in.atEnd()) {
            return std::nullopt;
        }
        in.settle(*value);
        return CallResult::success(std::move(*value));
    }
    // An error envelope holds a string code, a string or null message, and details of any kind. A
    // null message becomes an empty string.
    if (kind != kEnvelopeError) {
        return std::nullopt;
    }
    auto code = in.next();
    if (!code || !code->is<std::string>()) {
        return std::nullopt;
    }
    auto message = in.next();
    if (!message || !(message->is<std::string>() || message->isNull())) {
        return std::nullopt;
    }
    auto details = in.next();
    if (!details || !in.atEnd()) {
        return std::nullopt;
    }
    // Only details can hold a list that takes over the buffer, because code and message must be
    // strings or null.
    in.settle(*details);
    return CallResult::failure(std::move(*code->getIf<std::string>()),
                               message->asString().value_or(std::string()), std::move(*details));
}

}  // namespace

MethodCodec::MethodCodec(StandardCodec codec) : codec_(std::move(codec)) {}

std::vector<uint8_t> MethodCodec::encodeMethodCall(const MethodCall& call) const {
    return encodeMethodCall(call.method, call.arguments);
}

std::vector<uint8_t> MethodCodec::encodeMethodCall(const std::string& method,
                                                   const EncodableValue& arguments) const {
    const EncodableValue name(method);
    std::vector<uint8_t> out;
    // Method calls carry no kind byte: the name string and the arguments simply follow each other.
    out.reserve(encodedSizeBound(name) + encodedSizeBound(arguments));
    codec_.writeValue(out, name);
    codec_.writeValue(out, arguments);
    return out;
}

std::vector<uint8_t> MethodCodec::encodeMethodCall(const std::string& method,
                                                   EncodableValue&& arguments) const {
    const EncodableValue name(method);
    // The name is written first, so payloadAt counts its bytes. arguments is given up, and its
    // largest byte list's buffer may become the returned message.
    return encodeAround(arguments, encodedSizeBound(name) + encodedSizeBound(arguments),
                        [&](Writer& w) {
                            write(w, name);
                            write(w, arguments);
                        });
}

std::optional<MethodCall> MethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) const {
    MessageReader in(codec_, bytes, nullptr);
    return readMethodCall(in);
}

std::optional<MethodCall> MethodCodec::decodeMethodCall(std::vector<uint8_t>&& bytes) const {
    // bytes is both viewed and owned; if a list takes over its buffer, bytes is left moved-from.
    MessageReader in(codec_, bytes, &bytes);
    return readMethodCall(in);
}

std::vector<uint8_t> MethodCodec::encodeSuccessEnvelope(const EncodableValue& value) const {
    std::vector<uint8_t> out;
    out.reserve(1 + encodedSizeBound(value));
    out.push_back(kEnvelopeSuccess);
    codec_.writeValue(out, value);
    return out;
}

std::vector<uint8_t> MethodCodec::encodeSuccessEnvelope(EncodableValue&& value) const {
    // The kind byte goes through the same Writer, so it counts toward alignment just as it does in
    // the const overload.
    return encodeAround(value, 1 + encodedSizeBound(value), [&](Writer& w) {
        w.out.push_back(kEnvelopeSuccess);
        write(w, value);
    });
}

std::vector<uint8_t> MethodCodec::encodeErrorEnvelope(const ChannelError& error) const {
    // An empty message is sent as null, and decoding turns null back into an empty string, so the
    // two cannot be told apart.
    std::vector<uint8_t> out{kEnvelopeError};
    codec_.writeValue(out, EncodableValue(error.code));
    codec_.writeValue(out,
                      error.message.empty() ? EncodableValue() : EncodableValue(error.message));
    codec_.writeValue(out, error.details);
    return out;
}

std::optional<CallResult> MethodCodec::decodeEnvelope(std::span<const uint8_t> bytes) const {
    MessageReader in(codec_, bytes, nullptr);
    return readEnvelope(in);
}

std::optional<CallResult> MethodCodec::decodeEnvelope(std::vector<uint8_t>&& bytes) const {
    MessageReader in(codec_, bytes, &bytes);
    return readEnvelope(in);
}

// A success becomes a one-element list; a failure becomes a three-element list of code, message or
// null, and details. unwrapListReply tells them apart by length.
EncodableValue wrapListReply(const CallResult& result) {
    if (result.ok()) {
        return EncodableList{result.value};
    }
    const auto& e = *result.error;
    return EncodableList{EncodableValue(e.code),
                         e.message.empty() ? EncodableValue() : EncodableValue(e.message),
                         e.details};
}

std::optional<CallResult> unwrapListReply(const EncodableValue& reply) {
    const auto* list = reply.getIf<EncodableList>();
    if (list == nullptr) {
        return std::nullopt;
    }
    // A one-element list is a success whatever its element. A three-element list needs a string
    // code and a string or null message, and any other shape gives nullopt.
    if (list->size() == 1) {
        return CallResult::success((*list)[0]);
    }
    if (list->size() == 3 && (*list)[0].is<std::string>() &&
        ((*list)[1].is<std::string>() || (*list)[1].isNull())) {
        return CallResult::failure(*(*list)[0].asString(), (*list)[1].asString().value_or(""),
                                   (*list)[2]);
    }
    return std::nullopt;
}

}  // namespace engine
