#include "engine/codec.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>
#include <tuple>

#include "codec_format.h"

namespace engine {

namespace {

// Doubles order totally (NaN included), so any decoded map keeps a strict weak order.
bool doubleLess(double a, double b) {
    return std::is_lt(std::strong_order(a, b));
}
bool doubleEqual(double a, double b) {
    return std::is_eq(std::strong_order(a, b));
}

bool listLess(const EncodableList& a, const EncodableList& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const auto& x, const auto& y) { return x < y; });
}

}  // namespace

bool EncodableRecord::operator==(const EncodableRecord& other) const {
    return type == other.type && fields == other.fields;
}

bool EncodableRecord::operator<(const EncodableRecord& other) const {
    if (type != other.type) {
        return type < other.type;
    }
    return listLess(fields, other.fields);
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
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
    if (a.value_.index() != b.value_.index()) {
        return a.value_.index() < b.value_.index();
    }
    return std::visit(
        [&b](const auto& x) {
            using V = std::decay_t<decltype(x)>;
            const V& y = std::get<V>(b.value_);
            if constexpr (std::is_same_v<V, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                return std::lexicographical_compare(
                    x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
                        if (p.first < q.first || q.first < p.first) {
                            return p.first < q.first;
                        }
                        return p.second < q.second;
                    });
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                return listLess(x, y);
            } else if constexpr (std::is_same_v<V, double>) {
                return doubleLess(x, y);
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                    doubleLess);
            } else {
                return x < y;
            }
        },
        a.value_);
}

std::optional<int64_t> EncodableValue::asInteger() const {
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
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

namespace {

using namespace format;

void writeSize(std::vector<uint8_t>& out, size_t size) {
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
void writeLittleEndian(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        std::reverse(std::begin(bytes), std::end(bytes));
    }
    out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

void writeAlignment(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment != 0) {
        out.push_back(0);
    }
}

// At least the bytes writeValue appends for a value, wherever it starts: the output is reserved
// once, so a large byte list is never copied into a buffer twice its size when a field follows.
size_t encodedSizeBound(const EncodableValue& value) {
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
void writeTypedList(std::vector<uint8_t>& out, Type type, const std::vector<T>& list) {
    out.push_back(type);
    writeSize(out, list.size());
    writeAlignment(out, sizeof(T));
    for (T element : list) {
        writeLittleEndian(out, element);
    }
}

// Reads from a message with bounds checks; every failure ends the whole decoding.
class Reader {
  public:
    Reader(std::span<const uint8_t> bytes, size_t& pos) : bytes_(bytes), pos_(pos) {}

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
        size_t padding = (alignment - pos_ % alignment) % alignment;
        if (remaining() < padding) {
            return false;
        }
        pos_ += padding;
        return true;
    }

    std::span<const uint8_t> take(size_t count) {
        auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t& pos_;
};

template <typename T>
std::optional<EncodableValue> readTypedList(Reader& in) {
    auto count = in.size();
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
    return type >= kFirstRecordType &&
           std::find(recordTypes_.begin(), recordTypes_.end(), type) != recordTypes_.end();
}

std::vector<uint8_t> StandardCodec::encode(const EncodableValue& value) const {
    std::vector<uint8_t> out;
    out.reserve(encodedSizeBound(value));
    writeValue(out, value);
    return out;
}

void StandardCodec::writeValue(std::vector<uint8_t>& out, const EncodableValue& value) const {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<V, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<V, int32_t>) {
                out.push_back(kInt32);
                writeLittleEndian(out, v);
            } else if constexpr (std::is_same_v<V, int64_t>) {
                out.push_back(kInt64);
                writeLittleEndian(out, v);
            } else if constexpr (std::is_same_v<V, double>) {
                out.push_back(kFloat64);
                writeAlignment(out, 8);
                writeLittleEndian(out, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                out.push_back(kString);
                writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<V, std::vector<uint8_t>>) {
                out.push_back(kUint8List);
                writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<V, std::vector<int32_t>>) {
                writeTypedList(out, kInt32List, v);
            } else if constexpr (std::is_same_v<V, std::vector<int64_t>>) {
                writeTypedList(out, kInt64List, v);
            } else if constexpr (std::is_same_v<V, std::vector<double>>) {
                writeTypedList(out, kFloat64List, v);
            } else if constexpr (std::is_same_v<V, EncodableList>) {
                out.push_back(kList);
                writeSize(out, v.size());
                for (const auto& element : v) {
                    writeValue(out, element);
                }
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                out.push_back(kMap);
                writeSize(out, v.size());
                for (const auto& [key, element] : v) {
                    writeValue(out, key);
                    writeValue(out, element);
                }
            } else if constexpr (std::is_same_v<V, EncodableRecord>) {
                out.push_back(v.type);
                writeValue(out, EncodableValue(v.fields));
            }
        },
        value.variant());
}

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
            if (!count || *count > in.remaining() / 2) {
                return std::nullopt;
            }
            EncodableMap map;
            for (size_t i = 0; i < *count; ++i) {
                auto key = readAt(codec, in, depth + 1);
                if (!key) {
                    return std::nullopt;
                }
                auto element = readAt(codec, in, depth + 1);
                if (!element) {
                    return std::nullopt;
                }
                map.insert_or_assign(std::move(*key), std::move(*element));
            }
            return EncodableValue(std::move(map));
        }
        default:
            break;
    }
    if (!codec.acceptsRecordType(type)) {
        return std::nullopt;
    }
    auto fields = readAt(codec, in, depth + 1);
    if (!fields || !fields->is<EncodableList>()) {
        return std::nullopt;
    }
    return EncodableValue(EncodableRecord{type, std::move(*fields->getIf<EncodableList>())});
}

std::optional<EncodableValue> readAt(const StandardCodec& codec, Reader& in, int depth) {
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
    if (pos > bytes.size()) {
        return std::nullopt;
    }
    Reader in(bytes, pos);
    return readAt(*this, in, 0);
}

std::optional<EncodableValue> StandardCodec::decode(std::span<const uint8_t> bytes) const {
    size_t pos = 0;
    auto value = readValue(bytes, pos);
    if (!value || pos != bytes.size()) {
        return std::nullopt;
    }
    return value;
}

MethodCodec::MethodCodec(StandardCodec codec) : codec_(std::move(codec)) {}

std::vector<uint8_t> MethodCodec::encodeMethodCall(const MethodCall& call) const {
    return encodeMethodCall(call.method, call.arguments);
}

std::vector<uint8_t> MethodCodec::encodeMethodCall(const std::string& method,
                                                   const EncodableValue& arguments) const {
    const EncodableValue name(method);
    std::vector<uint8_t> out;
    out.reserve(encodedSizeBound(name) + encodedSizeBound(arguments));
    codec_.writeValue(out, name);
    codec_.writeValue(out, arguments);
    return out;
}

std::optional<MethodCall> MethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) const {
    size_t pos = 0;
    auto method = codec_.readValue(bytes, pos);
    if (!method || !method->is<std::string>()) {
        return std::nullopt;
    }
    auto arguments = codec_.readValue(bytes, pos);
    if (!arguments || pos != bytes.size()) {
        return std::nullopt;
    }
    return MethodCall{std::move(*method->getIf<std::string>()), std::move(*arguments)};
}

std::vector<uint8_t> MethodCodec::encodeSuccessEnvelope(const EncodableValue& value) const {
    std::vector<uint8_t> out;
    out.reserve(1 + encodedSizeBound(value));
    out.push_back(kEnvelopeSuccess);
    codec_.writeValue(out, value);
    return out;
}

std::vector<uint8_t> MethodCodec::encodeErrorEnvelope(const ChannelError& error) const {
    std::vector<uint8_t> out{kEnvelopeError};
    codec_.writeValue(out, EncodableValue(error.code));
    codec_.writeValue(out,
                      error.message.empty() ? EncodableValue() : EncodableValue(error.message));
    codec_.writeValue(out, error.details);
    return out;
}

std::optional<CallResult> MethodCodec::decodeEnvelope(std::span<const uint8_t> bytes) const {
    if (bytes.empty()) {
        return std::nullopt;
    }
    size_t pos = 1;
    if (bytes[0] == kEnvelopeSuccess) {
        auto value = codec_.readValue(bytes, pos);
        if (!value || pos != bytes.size()) {
            return std::nullopt;
        }
        return CallResult::success(std::move(*value));
    }
    if (bytes[0] != kEnvelopeError) {
        return std::nullopt;
    }
    auto code = codec_.readValue(bytes, pos);
    if (!code || !code->is<std::string>()) {
        return std::nullopt;
    }
    auto message = codec_.readValue(bytes, pos);
    if (!message || !(message->is<std::string>() || message->isNull())) {
        return std::nullopt;
    }
    auto details = codec_.readValue(bytes, pos);
    if (!details || pos != bytes.size()) {
        return std::nullopt;
    }
    return CallResult::failure(std::move(*code->getIf<std::string>()),
                               message->asString().value_or(std::string()), std::move(*details));
}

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
