// match_hotkeys over one table of events: the configured list, the keys held before, the event,
// and the whole result.
#include <sstream>

#include "keyboard_fixture.h"
#include "windows/keyboard/hotkey_match.h"

namespace keyboard_test {
namespace {

enum class Ev { Down, Repeat, Up };

struct Row {
  std::vector<std::string> hotkeys;
  std::vector<const char*> held;  // pressed_before
  const char* key;
  Ev event;
  const char* matched;  // nullptr: absent
  const char* alt_key;  // nullptr: absent
  // Set flags among: block alt exact keyup withhold repeat
  const char* flags;
};

std::string flags_of(const HotkeyMatch& m) {
  std::string out;
  const auto add = [&out](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(m.block, "block");
  add(m.matched_alt_hotkey, "alt");
  add(m.matched_exact_alt_hotkey, "exact");
  add(m.alt_keyup_needed, "keyup");
  add(m.withhold_alt_down, "withhold");
  add(m.repeat_block, "repeat");
  return out;
}

TEST(HotkeyMatching, Table) {
  const Row rows[] = {
      // LeftCtrl+K: the completing K is swallowed, so are its repeats; the rest passes.
      {{"LeftCtrl+K"}, {}, "LeftCtrl", Ev::Down, nullptr, nullptr, ""},
      {{"LeftCtrl+K"}, {"LeftCtrl"}, "K", Ev::Down, "LeftCtrl+K", nullptr, "block"},
      {{"LeftCtrl+K"}, {"LeftCtrl", "K"}, "K", Ev::Repeat, "LeftCtrl+K", nullptr, "block repeat"},
      {{"LeftCtrl+K"}, {"LeftCtrl", "K"}, "K", Ev::Up, nullptr, nullptr, ""},
      {{"LeftCtrl+K"}, {"LeftCtrl"}, "LeftCtrl", Ev::Up, nullptr, nullptr, ""},
      // A modifier completing a hotkey is matched but never swallowed, nor its repeats.
      {{"LeftCtrl+LeftShift"}, {"LeftCtrl"}, "LeftShift", Ev::Down, "LeftCtrl+LeftShift", nullptr, ""},
      {{"LeftCtrl+LeftShift"}, {"LeftCtrl", "LeftShift"}, "LeftShift", Ev::Repeat, "LeftCtrl+LeftShift", nullptr, ""},
      // Two texts with one key set: the later entry.
      {{"K+LeftCtrl", "LeftCtrl+K"}, {"LeftCtrl"}, "K", Ev::Down, "LeftCtrl+K", nullptr, "block"},
      {{"A+A+B", "A+B"}, {"A"}, "B", Ev::Down, "A+B", nullptr, "block"},
      // LeftAlt+K: LeftAlt down is pending and withheld; K completes it and needs a synthetic key-up.
      {{"LeftAlt+K"}, {}, "LeftAlt", Ev::Down, "LeftAlt+K", "LeftAlt", "block alt withhold"},
      {{"LeftAlt+K"}, {"LeftAlt"}, "K", Ev::Down, "LeftAlt+K", "LeftAlt", "block alt exact keyup"},
      {{"LeftAlt+K"}, {"LeftAlt"}, "LeftAlt", Ev::Repeat, "LeftAlt+K", "LeftAlt", "block alt withhold"},
      {{"LeftAlt+K"}, {"LeftAlt", "K"}, "K", Ev::Up, nullptr, nullptr, ""},
      // The pending entry is the largest, and the later of equals.
      {{"LeftAlt+K", "LeftAlt+J+K"}, {}, "LeftAlt", Ev::Down, "LeftAlt+J+K", "LeftAlt", "block alt withhold"},
      {{"LeftAlt+K", "LeftAlt+J"}, {}, "LeftAlt", Ev::Down, "LeftAlt+J", "LeftAlt", "block alt withhold"},
      // Unnamed parts count towards an entry's size, never towards equality.
      {{"LeftAlt+K", "LeftAlt+x"}, {}, "LeftAlt", Ev::Down, "LeftAlt+x", "LeftAlt", "block alt withhold"},
      {{"LeftAlt+x"}, {"LeftAlt"}, "K", Ev::Down, nullptr, nullptr, ""},
      // An Alt key completing an Alt hotkey: both exact and pending.
      {{"LeftCtrl+LeftAlt"}, {"LeftCtrl"}, "LeftAlt", Ev::Down, "LeftCtrl+LeftAlt", "LeftAlt",
       "block alt exact withhold"},
      // alt_key is the first Alt part of the text.
      {{"RightAlt+LeftAlt+K"}, {"LeftAlt", "RightAlt"}, "K", Ev::Down, "RightAlt+LeftAlt+K", "RightAlt",
       "block alt exact keyup"},
      // A generic name matches only an event with that very name.
      {{"Alt+K"}, {"LeftAlt"}, "K", Ev::Down, nullptr, nullptr, ""},
      {{"Alt+K"}, {}, "LeftAlt", Ev::Down, nullptr, nullptr, ""},
      {{"Alt+K"}, {}, "Alt", Ev::Down, "Alt+K", "Alt", "block alt withhold"},
      // Extra held keys match nothing.
      {{"LeftCtrl+K"}, {"LeftCtrl", "LeftShift"}, "K", Ev::Down, nullptr, nullptr, ""},
      // No hotkeys, no result.
      {{}, {"LeftCtrl"}, "K", Ev::Down, nullptr, nullptr, ""},
      {{}, {}, "LeftAlt", Ev::Down, nullptr, nullptr, ""},
      // An entry with no part is exact when a key-up leaves nothing held, and changes nothing else.
      {{"+"}, {"A"}, "A", Ev::Up, "+", nullptr, ""},
      // Case matters: "+alt" is no Alt name, "LeftCtrl+k" no key.
      {{"LeftCtrl+alt"}, {}, "LeftAlt", Ev::Down, nullptr, nullptr, ""},
      {{"LeftCtrl+k"}, {"LeftCtrl"}, "K", Ev::Down, nullptr, nullptr, ""},
  };
  int index = 0;
  for (const Row& row : rows) {
    std::vector<HotkeyEntry> list;
    for (const std::string& text : row.hotkeys) list.push_back(make_hotkey_entry(text));
    HotkeyMatchInput input;
    input.key = code(row.key);
    for (const char* name : row.held) input.pressed_before.insert(code(name));
    input.pressed_after = input.pressed_before;
    input.is_down = row.event != Ev::Up;
    input.is_up = row.event == Ev::Up;
    input.repeat = row.event == Ev::Repeat;
    if (row.event == Ev::Up)
      input.pressed_after.erase(input.key);
    else
      input.pressed_after.insert(input.key);

    const HotkeyMatch m = match_hotkeys(input, list);
    SCOPED_TRACE("row " + std::to_string(index++) + ": " + row.key);
    EXPECT_EQ(m.matched_hotkey(), row.matched ? std::optional<std::string_view>(row.matched) : std::nullopt);
    EXPECT_EQ(alt_code_name(m.alt_key), row.alt_key ? std::optional<std::string_view>(row.alt_key) : std::nullopt);
    EXPECT_EQ(flags_of(m), row.flags);
  }
}

TEST(HotkeyMatching, EntriesFromTexts) {
  const struct {
    const char* text;
    std::vector<std::string> keys;
    bool has_alt;
  } cases[] = {
      {"Ctrl++A", {"Ctrl", "A"}, false},
      {" Ctrl+A", {" Ctrl", "A"}, false},
      {"A+A+B", {"A", "B"}, false},
      {"Ctrl+Alt", {"Ctrl", "Alt"}, true},
      {"Ctrl+alt", {"Ctrl", "alt"}, false},
      {"RightAlt", {"RightAlt"}, true},
      {"+", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    const HotkeyEntry e = make_hotkey_entry(c.text);
    EXPECT_EQ(e.combo, c.text);
    EXPECT_EQ(e.keys, c.keys) << c.text;
    EXPECT_EQ(e.has_alt, c.has_alt) << c.text;
    EXPECT_EQ(e.key_count(), static_cast<int>(c.keys.size())) << c.text;
  }
}

}  // namespace
}  // namespace keyboard_test
