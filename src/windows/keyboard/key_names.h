// Key names: the virtual-key-to-name table, its inverse, the canonical order of a combination and
// the live state of a named key. Names are compared exactly, byte by byte, everywhere.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace keyboard {

// A set of texts ordered by bytes, searchable by string_view.
using NameSet = std::set<std::string, std::less<>>;

// The key's name, or none for a code without one (codes above 0xFF included).
std::optional<std::string_view> get_name_by_code(uint32_t code);

// The code whose table name is exactly `name` (the inverse of get_name_by_code, without aliases).
std::optional<uint8_t> code_of_name(std::string_view name);

// The code `isKeyPressed` asks the system about: every table name, plus "Win" for the left
// Windows key.
std::optional<uint8_t> async_code_of_name(std::string_view name);

enum class KeyAsyncState { Up = 0, Down = 1, Unknown = 2 };
// GetAsyncKeyState of the name's code (bit 15), asked only for a known name.
KeyAsyncState key_async_state(std::string_view name);

// A set of table names, held as the set of their codes: every name the keyboard procedure records
// is a table name, and each table name has exactly one code.
class KeySet {
 public:
  bool contains(uint32_t code) const { return code < 256 && (words_[code >> 6] >> (code & 63)) & 1; }
  void insert(uint32_t code) { words_[code >> 6] |= uint64_t{1} << (code & 63); }
  void erase(uint32_t code) { words_[code >> 6] &= ~(uint64_t{1} << (code & 63)); }
  void clear() { words_[0] = words_[1] = words_[2] = words_[3] = 0; }
  bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
  int size() const {
    return std::popcount(words_[0]) + std::popcount(words_[1]) + std::popcount(words_[2]) + std::popcount(words_[3]);
  }
  // Every code of `other` is in this set.
  bool holds_all(const KeySet& other) const {
    for (int i = 0; i < 4; ++i)
      if (other.words_[i] & ~words_[i]) return false;
    return true;
  }
  bool operator==(const KeySet&) const = default;
  // Calls f(code) for each code, in ascending order.
  template <class F>
  void for_each(F&& f) const {
    for (int i = 0; i < 4; ++i)
      for (uint64_t w = words_[i]; w != 0; w &= w - 1) f(static_cast<uint32_t>(i * 64 + std::countr_zero(w)));
  }

 private:
  uint64_t words_[4] = {0, 0, 0, 0};
};

// The combination text of a set of names: the names of the canonical order table in table order,
// then the others in ascending byte order, joined by "+"; the empty set gives "".
std::string ordered_combo(const NameSet& names);
// The same for a set of table names (the keyboard procedure's form), appended to `out`.
void append_ordered_combo(const KeySet& keys, std::string& out);
std::string ordered_combo(const KeySet& keys);

// `getOrderedKeys`: texts under 2 bytes come back unchanged; others are split at every "+" (empty
// and untrimmed parts kept), deduplicated and put in canonical order.
std::string ordered_keys(std::string_view text);

// Strips leading and trailing Unicode White_Space characters from UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// `isKeyPressed`: trims the name; true only when it is a known name whose key reads down.
bool is_key_pressed_by_name(std::string_view name);

}  // namespace keyboard
