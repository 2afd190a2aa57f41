#include "module/line_text.h"

#include <cstdint>
#include <cstdio>

namespace binding {

namespace {

struct Control {
  uint32_t code_point = 0;
  size_t length = 0;  // bytes of its UTF-8 form; 0 when the text at the position is no control character
};

// The control character that starts at `i`, if any.
Control control_at(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0x20 || lead == 0x7F) return {lead, 1};
  if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return {byte(1), 2};
  if (lead == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return {0x2000u + byte(2) - 0x80, 3};
  return {};
}

std::string escaped(std::string_view text, bool double_backslash) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t i = 0; i < text.size(); ++i) {
    const Control control = control_at(text, i);
    if (control.length == 0) {
      if (text[i] == '\\' && double_backslash) out += '\\';
      out += text[i];
      continue;
    }
    if (control.code_point < 0x80)
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(control.code_point));
    else
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(control.code_point));
    out += escape;
    i += control.length - 1;
  }
  return out;
}

}  // namespace

std::string escape_line_text(std::string_view text) { return escaped(text, true); }

std::string escape_control_characters(std::string_view text) { return escaped(text, false); }

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  char escape[16];
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    const Control control = control_at(text, i);
    if (control.length == 0) {
      out += text[i];
      continue;
    }
    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(control.code_point));
    out += escape;
    i += control.length - 1;
  }
  out += '"';
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

}  // namespace binding
