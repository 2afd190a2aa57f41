#include "windows/keyboard/key_names.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace keyboard {

namespace {

using NameTable = std::array<const char*, 256>;

NameTable build_name_table() {
  NameTable t{};
  const auto range = [&t](uint32_t first, std::initializer_list<const char*> names) {
    for (const char* name : names) t[first++] = name;
  };
  range(0x08, {"Backspace", "Tab"});
  range(0x0D, {"Enter"});
  range(0x10, {"Shift", "Ctrl", "Alt", "Pause", "CapsLock"});
  range(0x1B, {"Esc"});
  range(0x20, {"Space", "PageUp", "PageDown", "End", "Home", "Left", "Up", "Right", "Down"});
  range(0x2C, {"PrintScreen", "Insert", "Delete"});
  range(0x30, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  range(0x41, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
               "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"});
  range(0x5B, {"LeftWin", "RightWin", "Application"});
  range(0x60, {"NumPad0", "NumPad1", "NumPad2", "NumPad3", "NumPad4", "NumPad5", "NumPad6", "NumPad7", "NumPad8",
               "NumPad9"});
  range(0x6A, {"NumMul", "NumAdd"});
  range(0x6D, {"NumSub", "NumDecimal", "NumDiv"});
  range(0x70, {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
               "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"});
  range(0x90, {"NumLock", "ScrollLock"});
  range(0xA0, {"LeftShift", "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt", "RightAlt"});
  range(0xA6, {"BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserStop", "BrowserSearch",
               "BrowserFavorites", "BrowserHome"});
  range(0xAD, {"VolumeMute", "VolumeDown", "VolumeUp"});
  range(0xB0, {"MediaNext", "MediaPrev", "MediaStop", "MediaPlayPause"});
  range(0xB4, {"LaunchMail", "LaunchMedia", "LaunchApp1", "LaunchApp2"});
  range(0xBA, {";", "=", ",", "-", ".", "/", "`"});
  range(0xDB, {"[", "\\", "]", "'"});
  return t;
}

const NameTable& names() {
  static const NameTable table = build_name_table();
  return table;
}

// The canonical order of names in a combination text.
const std::vector<std::string_view>& order_table() {
  static const std::vector<std::string_view> table = [] {
    std::vector<std::string_view> t = {"Win",       "LeftShift", "RightShift", "LeftCtrl",   "RightCtrl",
                                       "LeftAlt",   "RightAlt",  "LeftWin",    "RightWin",   "Shift",
                                       "Ctrl",      "Alt",       "Enter",      "Space",      "Esc",
                                       "Tab",       "Backspace", "Left",       "Right",      "Up",
                                       "Down",      "Home",      "End",        "PageUp",     "PageDown",
                                       "Insert",    "Delete",    "CapsLock",   "NumLock",    "ScrollLock",
                                       "PrintScreen", "Pause",   "Application"};
    static const char* const f_keys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                         "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                         "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    for (const char* f : f_keys) t.push_back(f);
    static const char* const pad[] = {"NumPad0", "NumPad1", "NumPad2", "NumPad3", "NumPad4",
                                      "NumPad5", "NumPad6", "NumPad7", "NumPad8", "NumPad9"};
    for (const char* p : pad) t.push_back(p);
    for (const char* n : {"NumAdd", "NumSub", "NumMul", "NumDiv", "NumDecimal"}) t.push_back(n);
    return t;
  }();
  return table;
}

int order_rank(std::string_view name) {
  const auto& t = order_table();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == name) return static_cast<int>(i);
  return -1;
}

// Every named code in combination order: the order table's names first, then the rest by name.
const std::vector<uint8_t>& combo_order_of_codes() {
  static const std::vector<uint8_t> order = [] {
    std::vector<uint8_t> ranked, rest;
    for (uint32_t code = 0; code < 256; ++code) {
      if (names()[code] == nullptr) continue;
      (order_rank(names()[code]) >= 0 ? ranked : rest).push_back(static_cast<uint8_t>(code));
    }
    std::sort(ranked.begin(), ranked.end(),
              [](uint8_t a, uint8_t b) { return order_rank(names()[a]) < order_rank(names()[b]); });
    std::sort(rest.begin(), rest.end(),
              [](uint8_t a, uint8_t b) { return std::string_view(names()[a]) < std::string_view(names()[b]); });
    ranked.insert(ranked.end(), rest.begin(), rest.end());
    return ranked;
  }();
  return order;
}

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD for a bad byte) and length.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  const size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string_view> get_name_by_code(uint32_t code) {
  if (code > 0xFF || names()[code] == nullptr) return std::nullopt;
  return std::string_view(names()[code]);
}

std::optional<uint8_t> code_of_name(std::string_view name) {
  // Short and rare enough (configuration time) for a scan of the table.
  for (uint32_t code = 0; code < 256; ++code)
    if (names()[code] != nullptr && name == names()[code]) return static_cast<uint8_t>(code);
  return std::nullopt;
}

std::optional<uint8_t> async_code_of_name(std::string_view name) {
  if (name == "Win") return static_cast<uint8_t>(0x5B);
  return code_of_name(name);
}

KeyAsyncState key_async_state(std::string_view name) {
  const auto code = async_code_of_name(name);
  if (!code) return KeyAsyncState::Unknown;
  return (static_cast<uint16_t>(GetAsyncKeyState(*code)) & 0x8000) ? KeyAsyncState::Down : KeyAsyncState::Up;
}

std::string ordered_combo(const NameSet& set) {
  std::string out;
  bool first = true;
  const auto join = [&](std::string_view name) {
    if (!first) out.push_back('+');
    first = false;
    out.append(name);
  };
  for (std::string_view name : order_table())
    if (set.count(name)) join(name);
  // The set is ordered by bytes already; add the names outside the order table in that order.
  for (const std::string& name : set)
    if (order_rank(name) < 0) join(name);
  return out;
}

void append_ordered_combo(const KeySet& keys, std::string& out) {
  bool first = true;
  for (uint8_t code : combo_order_of_codes()) {
    if (!keys.contains(code)) continue;
    if (!first) out.push_back('+');
    first = false;
    out.append(names()[code]);
  }
}

std::string ordered_combo(const KeySet& keys) {
  std::string out;
  append_ordered_combo(keys, out);
  return out;
}

std::string ordered_keys(std::string_view text) {
  if (text.size() < 2) return std::string(text);
  NameSet parts;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    parts.emplace(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return ordered_combo(parts);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = decode_at(text, begin);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [cp, len] = decode_at(text, start);
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_key_pressed_by_name(std::string_view name) {
  return key_async_state(trim_unicode_whitespace(name)) == KeyAsyncState::Down;
}

}  // namespace keyboard
