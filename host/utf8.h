// Text conversion for the command line.
#pragma once

#include <string>
#include <string_view>

namespace host {

// UTF-16 to UTF-8. A text that is not valid UTF-16 (an unpaired surrogate) gives an empty text.
std::string Utf16ToUtf8(std::u16string_view text);

// A missing text gives an empty text; otherwise as Utf16ToUtf8.
std::string WideToUtf8(const char16_t* text);
#if defined(_WIN32)
std::string WideToUtf8(const wchar_t* text);
#endif

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace host
