/*
 * Converts text to UTF-8 and checks UTF-8 bytes for well-formedness. UTF-16 is decoded by hand:
 * surrogate pairs are combined into one code point, and appendCodePoint writes each code point as
 * one to four bytes. On Windows, wide strings are converted by the system instead. Any malformed
 * input gives an empty result rather than a partial one.
 */
#include "utf8.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace host {

namespace {

// Picks the byte count from the code point's range. For example, U+00E9 is below 0x800, so it
// becomes two bytes, 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A high surrogate must be followed at once by a low one. For example, D83D DE00 gives
        // 0x10000 + (0x3D<<10) + 0x200 = U+1F600, which is written as four bytes.
        if (isHighSurrogate(unit)) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) {
                return {};
            }
            char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            appendCodePoint(out, c);
            // Skips the low surrogate that was just consumed.
            ++i;
        } else if (isLowSurrogate(unit)) {
            // A low surrogate with no high surrogate before it makes the whole text invalid.
            return {};
        } else {
            appendCodePoint(out, unit);
        }
    }
    return out;
}

std::string WideToUtf8(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    return Utf16ToUtf8(std::u16string_view(text));
}

#if defined(_WIN32)
std::string WideToUtf8(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    // The first call passes no buffer and only measures the output; WC_ERR_INVALID_CHARS makes
    // unpaired surrogates fail instead of being replaced.
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0,
                                             nullptr, nullptr);
    // The length counts the terminating zero; 0 means an empty or invalid text.
    if (length <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(length - 1), '\0');
    // Writes length bytes including the terminating zero, which lands just past the length-1
    // characters kept in the string.
    const int written = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(),
                                              length, nullptr, nullptr);
    if (written == 0) {
        return {};
    }
    return out;
}
#endif

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // All continuation bytes must fit: with size 2, i 0 and extra 1, the check is 1 >= 2,
        // which is false, so decoding goes on.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong forms such as C0 80, which encodes 0 but has a minimum of 0x80. It also
        // rejects values above U+10FFFF and encoded surrogates such as ED A0 80.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace host
