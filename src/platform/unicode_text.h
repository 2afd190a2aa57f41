// Character properties and case mappings of Unicode text, from tables generated out of the Unicode
// Character Database (tools/gen_unicode_tables.cpp). Texts are UTF-8; an invalid byte reads as
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode Alphabetic or Numeric property.
bool is_alphanumeric(char32_t c);

// Appends the full lower-case mapping of `c` (one to three characters; not locale-specific) as UTF-8.
void append_lower_utf8(char32_t c, std::string& out);

// Calls f(char32_t) for each character of `text` in order.
template <class F>
void for_each_code_point(std::string_view text, F&& f);

char32_t decode_utf8(std::string_view text, size_t& pos);

template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  size_t pos = 0;
  while (pos < text.size()) f(decode_utf8(text, pos));
}

}  // namespace platform
