// UTF-8 <-> UTF-16 conversion for texts that cross between JavaScript (UTF-8) and the Windows API
// (UTF-16). A lone surrogate in UTF-16 input becomes U+FFFD; invalid UTF-8 input bytes become U+FFFD.
#pragma once

#include <string>
#include <optional>
#include <string_view>

#include "platform/win32.h"

namespace platform {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Views a WCHAR buffer as char16_t (the same 16-bit units on both builds).
inline std::u16string_view wide_view(const WCHAR* text, size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}
inline const WCHAR* wide_ptr(const std::u16string& text) {
  return reinterpret_cast<const WCHAR*>(text.c_str());
}

}  // namespace platform

namespace platform {

// UTF-16 to UTF-8 that refuses ill-formed input: nullopt when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

}  // namespace platform
