// The control side of winsim's foreground application: the program whose window has the keyboard
// focus, as far as a simulated copy reaches it. It watches the key events that reach the system
// (those that passed every low-level hook): a C key-down while a Ctrl key is down is a copy, and
// the application answers it as scripted, once per copy, after the script's delay on winsim's
// clock (virtual or real). The answer is carried out by the next clipboard call of this process
// made at or after that time and while this process does not hold the clipboard open, as a
// program that writes the clipboard between two of our calls would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winsim/types.h"

namespace winsim {

using ClipboardFormats = std::vector<std::pair<UINT, std::vector<uint8_t>>>;

struct CopyResponse {
  uint64_t delay_ms = 0;
  // Put on the clipboard as another process would (set_clipboard_from_elsewhere); nullopt: the
  // application puts nothing.
  std::optional<ClipboardFormats> formats;
  // Then keeps the clipboard open for this many OpenClipboard attempts of this process (0: none).
  int hold_tries = 0;
};

// How the foreground application answers a copy; nullopt (after every reset): no application
// answers.
void set_copy_response(std::optional<CopyResponse> response);
// Copies the foreground application has seen since the last reset, answered or not.
int copies_seen();
// Answers still waiting for their time.
int copies_pending();

// A CF_UNICODETEXT entry for ClipboardFormats: the text's units and one NUL.
std::pair<UINT, std::vector<uint8_t>> unicode_text_format(const std::u16string& text);

}  // namespace winsim
