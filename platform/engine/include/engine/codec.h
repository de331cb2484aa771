// The standard binary message codec shared by the application and the host's plugins.
// Plain C++ on purpose: the host and the fuzz build use it without the toolkit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A record type added on top of the standard codec by a channel: sent as its type id
// (kFirstRecordType and above) followed by the list of its fields.
struct EncodableRecord {
    uint8_t type = 0;
    std::vector<EncodableValue> fields;

    bool operator==(const EncodableRecord& other) const;
    bool operator<(const EncodableRecord& other) const;
};

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, EncodableRecord>;

// One value of a message. Null is the default.
class EncodableValue {
  public:
    EncodableValue() = default;
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> &&
             std::is_constructible_v<EncodableVariant, T&&>) EncodableValue(T&& value)
        : value_(std::forward<T>(value)) {}
    // Text literals would otherwise risk picking bool.
    EncodableValue(const char* text) : value_(std::string(text)) {}

    const EncodableVariant& variant() const { return value_; }
    EncodableVariant& variant() { return value_; }

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(&value_);
    }

    // An integer of either width, widened.
    std::optional<int64_t> asInteger() const;
    // The text, or nullopt when this is not a text.
    std::optional<std::string> asString() const;
    // The value under a text key of a map, or nullptr (not a map, or no such key).
    const EncodableValue* find(const std::string& key) const;

    // Values of different kinds order by kind; doubles in the IEEE total order, so NaN equals
    // itself and -0.0 differs from 0.0.
    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    friend bool operator<(const EncodableValue& a, const EncodableValue& b);

  private:
    EncodableVariant value_;
};

inline constexpr uint8_t kFirstRecordType = 128;
// Room to leave in the buffer of a large byte list (capacity beyond its size) for the rest of a
// message it is given up to: the message is then built in that buffer instead of a copy of it.
inline constexpr size_t kMessageRoom = 2048;
// Deeper nesting is refused while decoding, so hostile input cannot exhaust the stack.
inline constexpr int kMaxNestingDepth = 64;

// The standard codec. Record types it should accept while decoding are listed at construction;
// any other type id fails the decoding.
class StandardCodec {
  public:
    StandardCodec() = default;
    explicit StandardCodec(std::vector<uint8_t> recordTypes);

    std::vector<uint8_t> encode(const EncodableValue& value) const;
    // nullopt when the bytes are not exactly one well-formed value.
    std::optional<EncodableValue> decode(std::span<const uint8_t> bytes) const;

    // Lower-level steps used by the method codec: append / read one value at a position.
    void writeValue(std::vector<uint8_t>& out, const EncodableValue& value) const;
    std::optional<EncodableValue> readValue(std::span<const uint8_t> bytes, size_t& pos) const;

    bool acceptsRecordType(uint8_t type) const;

  private:
    std::vector<uint8_t> recordTypes_;
};

// A method call: a method name with its arguments.
struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// An error reply (also used for channel failures such as a missing handler).
struct ChannelError {
    std::string code;
    std::string message;
    EncodableValue details;
};

// The outcome of a call: a value on success, otherwise the error.
struct CallResult {
    EncodableValue value;
    std::optional<ChannelError> error;

    bool ok() const { return !error.has_value(); }
    static CallResult success(EncodableValue v) { return CallResult{std::move(v), std::nullopt}; }
    static CallResult failure(std::string code, std::string message, EncodableValue details = {}) {
        return CallResult{{},
                          ChannelError{std::move(code), std::move(message), std::move(details)}};
    }
};

// The method codec on top of the standard codec. A call is the method name followed by the
// arguments; a reply envelope is a 0 byte and the value, or a 1 byte, the code, the message
// (text or null) and the details.
class MethodCodec {
  public:
    explicit MethodCodec(StandardCodec codec = {});

    std::vector<uint8_t> encodeMethodCall(const MethodCall& call) const;
    // The same without making a call, so the arguments are not copied first.
    std::vector<uint8_t> encodeMethodCall(const std::string& method,
                                          const EncodableValue& arguments) const;
    std::optional<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes) const;

    std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& value) const;
    std::vector<uint8_t> encodeErrorEnvelope(const ChannelError& error) const;
    // nullopt when the bytes are not a well-formed envelope.
    std::optional<CallResult> decodeEnvelope(std::span<const uint8_t> bytes) const;

    // The same for a value or message given up by the caller, so that a large byte list is not
    // copied. Encoding: the largest byte list becomes the message's buffer when its capacity has
    // room for the rest (see kMessageRoom). Decoding: the first byte list at least as long as the
    // rest of the message takes over the message's buffer, which the list then keeps (its
    // capacity stays the message's size).
    std::vector<uint8_t> encodeMethodCall(const std::string& method,
                                          EncodableValue&& arguments) const;
    std::vector<uint8_t> encodeSuccessEnvelope(EncodableValue&& value) const;
    std::optional<MethodCall> decodeMethodCall(std::vector<uint8_t>&& bytes) const;
    std::optional<CallResult> decodeEnvelope(std::vector<uint8_t>&& bytes) const;

    const StandardCodec& standard() const { return codec_; }

  private:
    StandardCodec codec_;
};

// The list-of-arguments form: a request is the list of arguments, a reply is [result] or
// [code, message, details].
EncodableValue wrapListReply(const CallResult& result);
// nullopt when the value has neither reply form.
std::optional<CallResult> unwrapListReply(const EncodableValue& reply);

}  // namespace engine
