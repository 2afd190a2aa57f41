// getSelection's copy fallback: presses Ctrl+C for whatever window has the keyboard focus, waits
// briefly for the clipboard to change and takes the copied text, then puts the user's clipboard
// back whole.
//
// Rules it keeps:
// - One copy at a time in the process (clipboard::copy_mutex()), so two overlapping copies cannot
//   take each other's copied text for the user's clipboard; writeClipboardText waits for it too.
// - Nothing is injected unless the whole clipboard could be saved first.
// - Blocks its thread (a blocking-pool thread, never a runtime worker) for up to 8 polls of 15 ms
//   plus the clipboard calls' own retries.
// - No key is left held: when SendInput inserts only part of the four events, the key-ups of the
//   keys it pressed follow.
#pragma once

#include <optional>
#include <string>

#include "platform/win32.h"

namespace ui_auto {

inline constexpr int kCopyPolls = 8;
inline constexpr DWORD kCopyPollPauseMs = 15;

// What the fallback resolves with: `copied` itself, untrimmed, unless it is absent, blank
// (Unicode White_Space only) or equal to `saved` (an absent `saved` counting as ""); then "".
std::string copy_result(const std::optional<std::string>& saved, const std::optional<std::string>& copied);

// The fallback; "" when nothing was copied.
std::string copy_selection_via_clipboard();

}  // namespace ui_auto
