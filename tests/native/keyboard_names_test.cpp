// Key names, their inverse, the canonical order and the live key state.
#include <random>

#include "keyboard_fixture.h"

namespace keyboard_test {
namespace {

TEST(KeyNames, TableHas136NamesEachWithOneCode) {
  int named = 0;
  for (uint32_t c = 0; c < 0x200; ++c) {
    auto name = get_name_by_code(c);
    if (!name) continue;
    ++named;
    EXPECT_LT(c, 0x100u);
    EXPECT_EQ(code_of_name(*name), c) << *name;
  }
  EXPECT_EQ(named, 136);
}

TEST(KeyNames, NamesOfCodes) {
  const struct {
    uint32_t code;
    const char* name;  // nullptr: none
  } cases[] = {
      {0x41, "A"},         {0x30, "0"},          {0xA4, "LeftAlt"},  {0x12, "Alt"},      {0x6C, nullptr},
      {0x141, nullptr},    {0x08, "Backspace"},  {0x0D, "Enter"},    {0x14, "CapsLock"}, {0x1B, "Esc"},
      {0x28, "Down"},      {0x29, nullptr},      {0x2E, "Delete"},   {0x5D, "Application"},
      {0x5E, nullptr},     {0x69, "NumPad9"},    {0x6F, "NumDiv"},   {0x87, "F24"},      {0x88, nullptr},
      {0x91, "ScrollLock"}, {0xAC, "BrowserHome"}, {0xB3, "MediaPlayPause"}, {0xB7, "LaunchApp2"},
      {0xB8, nullptr},     {0xC0, "`"},          {0xC1, nullptr},    {0xDC, "\\"},       {0xDE, "'"},
      {0xDF, nullptr},     {0xFF, nullptr},      {0x00, nullptr},
  };
  for (const auto& c : cases) {
    auto name = get_name_by_code(c.code);
    if (c.name == nullptr)
      EXPECT_FALSE(name.has_value()) << std::hex << c.code;
    else
      EXPECT_EQ(name.value_or("<none>"), c.name) << std::hex << c.code;
  }
}

TEST(KeyNames, OrderedKeys) {
  const struct {
    const char* text;
    const char* ordered;
  } cases[] = {
      {"A+Ctrl+Shift", "Shift+Ctrl+A"},
      {"B+A", "A+B"},
      {"A+A", "A"},
      {"LeftWin+Win", "Win+LeftWin"},
      {"F10+F2", "F2+F10"},
      {"ctrl+a", "a+ctrl"},
      {"A+", "+A"},
      {"++", ""},
      {"+", "+"},
      {"", ""},
      {"A", "A"},
      {" A+B", " A+B"},
      {"B+ A", " A+B"},
      {"NumDecimal+NumAdd+NumPad1+F1+Application+Alt+RightShift", "RightShift+Alt+Application+F1+NumPad1+NumAdd+NumDecimal"},
      {"Z+;+VolumeUp+AB+A", ";+A+AB+VolumeUp+Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(ordered_keys(c.text), c.ordered) << c.text;
}

TEST(KeyNames, CodeSetComboAgreesWithNameSetCombo) {
  std::vector<uint32_t> named;
  for (uint32_t c = 0; c < 256; ++c)
    if (get_name_by_code(c)) named.push_back(c);
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    KeySet codes;
    NameSet names;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      const uint32_t c = named[random() % named.size()];
      codes.insert(c);
      names.emplace(*get_name_by_code(c));
    }
    EXPECT_EQ(ordered_combo(codes), ordered_combo(names));
  }
}

TEST(KeyNames, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n Shift \r\v\f"), "Shift");
  EXPECT_EQ(trim_unicode_whitespace("\u3000\u00A0A\u2029\u0085"), "A");
  EXPECT_EQ(trim_unicode_whitespace("\u200BA"), "\u200BA");  // a zero-width space is no white space
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace("A B"), "A B");
}

class KeyState : public KeyboardEngineTest {};

TEST_F(KeyState, PressedNamesFollowTheAsyncState) {
  winsim::set_key_state(VK_LSHIFT, true);
  winsim::set_key_state(VK_RWIN, true);
  const struct {
    const char* name;
    bool pressed;
    bool asks_system;
  } cases[] = {
      {" Shift ", true, true},   // generic Shift reads down with either side
      {"LeftShift", true, true},  {"RightShift", false, true}, {"shift", false, false},
      {"Control", false, false},  {"Win", false, true},          // Win asks about the left key only
      {"RightWin", true, true},   {"", false, false},
  };
  for (const auto& c : cases) {
    const uint64_t before = winsim::call_count("GetAsyncKeyState");
    EXPECT_EQ(is_key_pressed_by_name(c.name), c.pressed) << c.name;
    EXPECT_EQ(winsim::call_count("GetAsyncKeyState") - before, c.asks_system ? 1u : 0u) << c.name;
  }
  winsim::set_key_state(VK_LWIN, true);
  EXPECT_TRUE(is_key_pressed_by_name("Win"));
  EXPECT_EQ(key_async_state("NoSuchKey"), KeyAsyncState::Unknown);
}

}  // namespace
}  // namespace keyboard_test
