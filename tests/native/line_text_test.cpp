// Outside text in diagnostic lines: the escapes of a line's texts and of the debug notation.
#include <gtest/gtest.h>

#include <string>

#include "module/line_text.h"

namespace {

TEST(LineText, EscapesEveryKindOfLineBreakControlAndTheBackslash) {
  struct Case {
    std::string text, in_line, in_message;
  };
  // The NUL row passes its length, 3 + 1 + 3 = 7, because the literal alone would end at the NUL.
  // U+00A0 marks the first code point past the escaped range, and a lone lead byte 0xC2 passes
  // through unchanged.
  const Case cases[] = {
      {"C:\\Windows\\notepad.exe", "C:\\\\Windows\\\\notepad.exe", "C:\\Windows\\notepad.exe"},
      // A text that spells an escape is told apart from the escaped character.
      {"a\\x0Ab\nc", "a\\\\x0Ab\\x0Ac", "a\\x0Ab\\x0Ac"},
      {"tab\there\x01\x1F\x7F", "tab\\x09here\\x01\\x1F\\x7F", "tab\\x09here\\x01\\x1F\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
      {"next\xC2\x85line \xC2\x9F \xC2\xA0kept", "next\\u0085line \\u009F \xC2\xA0kept",
       "next\\u0085line \\u009F \xC2\xA0kept"},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9 dash\xE2\x80\x94", "sep\\u2028par\\u2029 dash\xE2\x80\x94",
       "sep\\u2028par\\u2029 dash\xE2\x80\x94"},
      {"cut \xC2", "cut \xC2", "cut \xC2"},
      {"Mikrofon (\xC3\x84\xC3\xA4ni)", "Mikrofon (\xC3\x84\xC3\xA4ni)", "Mikrofon (\xC3\x84\xC3\xA4ni)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binding::escape_line_text(c.text), c.in_line) << c.text;
    EXPECT_EQ(binding::escape_control_characters(c.text), c.in_message) << c.text;
  }
}

TEST(LineText, DebugNotationEscapesQuotesBackslashesAndEveryControl) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"two\nlines\r\tend", R"("two\nlines\r\tend")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"c1 \xC2\x85 nbsp \xC2\xA0", "\"c1 \\u{85} nbsp \xC2\xA0\""},
      {"sep\xE2\x80\xA8par\xE2\x80\xA9", R"("sep\u{2028}par\u{2029}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(binding::debug_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
