#pragma once

#if !defined(LUMI_STORE_NO_QT)
#include <QString>
#endif
#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lumi::store {

// A box key: an unsigned 32-bit integer or a UTF-8 text of at most 255 bytes.
class Key {
  public:
    Key() : value_(std::uint32_t{0}) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) Key(I value)
        : value_(checkedInt(value)) {}
    Key(const char* text) : Key(std::string(text)) {}
    Key(std::string_view text) : Key(std::string(text)) {}
    Key(std::string text);
#if !defined(LUMI_STORE_NO_QT)
    Key(const QString& text) : Key(text.toStdString()) {}
#endif

    bool isInt() const { return std::holds_alternative<std::uint32_t>(value_); }
    bool isText() const { return !isInt(); }
    std::uint32_t asInt() const { return std::get<std::uint32_t>(value_); }
    const std::string& asText() const { return std::get<std::string>(value_); }
    std::string toString() const;

    bool operator==(const Key& other) const = default;

  private:
    template <std::integral I>
    static std::uint32_t checkedInt(I value) {
        if (!std::in_range<std::uint32_t>(value)) {
            throwIntegerRange();
        }
        return static_cast<std::uint32_t>(value);
    }
    [[noreturn]] static void throwIntegerRange();
    std::variant<std::uint32_t, std::string> value_;
};

// Compares UTF-8 texts by their UTF-16 code units, the order of text keys in a box.
int compareUtf16(std::string_view a, std::string_view b);

// Store order: integer keys ascending, then text keys by UTF-16 code units.
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        if (a.isInt() != b.isInt()) {
            return a.isInt();
        }
        if (a.isInt()) {
            return a.asInt() < b.asInt();
        }
        return compareUtf16(a.asText(), b.asText()) < 0;
    }
};

}  // namespace lumi::store
