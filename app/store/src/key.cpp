#include "lumi/store/key.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <algorithm>
#include <span>

namespace lumi::store {

Key::Key(std::string text) : value_(std::move(text)) {
    const auto& t = std::get<std::string>(value_);
    if (t.size() > format::kMaxTextKeyBytes) {
        throw BoxError("A text key may hold at most 255 bytes of UTF-8.");
    }
    if (!isValidUtf8({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()})) {
        throw BoxError(messages::kMalformedUtf8);
    }
}

void Key::throwIntegerRange() {
    throw BoxError("An integer key must lie between 0 and 4294967295.");
}

std::string Key::toString() const {
    return isInt() ? std::to_string(asInt()) : asText();
}

namespace {

// Decodes the code point starting at `i` of valid UTF-8.
char32_t decodeAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return b0;
    }
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return cp;
}

// Code points above the BMP are surrogate pairs in UTF-16 and sort below U+E000..U+FFFF.
std::uint32_t utf16Weight(char32_t cp) {
    return (cp >= 0xE000 && cp <= 0xFFFF) ? cp + 0x200000 : cp;
}

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    const auto n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    if (i == n) {
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // Back up to the start of the code point that differs.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) {
        --i;
    }
    const auto wa = utf16Weight(decodeAt(a, i));
    const auto wb = utf16Weight(decodeAt(b, i));
    return wa < wb ? -1 : (wa > wb ? 1 : 0);
}

}  // namespace lumi::store
