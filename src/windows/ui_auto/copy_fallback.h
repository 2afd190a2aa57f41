// getSelection's copy fallback: presses Ctrl+C for whatever window has the keyboard focus, waits
// briefly for the clipboard to change and takes the copied text, then puts the user's clipboard
// back whole.
//
// Rules it keeps:
// - One copy at a time in the process (clipboard::copy_lock()), so two overlapping copies cannot
//   take each other's copied text for the user's clipboard; writeClipboardText waits for it too.
// - Nothing is injected unless the whole clipboard could be saved first.
// - Its result comes after at most 8 polls of 15 ms plus the clipboard calls' own retries, and at
//   once ("") when SendInput inserts fewer than the four events. A copy that may still land (no
//   change within the polls, or Ctrl and C went in before the rest was blocked) or whose restore
//   found the clipboard held leaves a late watch: until kLateCopyWatchMs after the keys it watches
//   for the copy and puts the user's clipboard back when it lands, retrying a restore that finds
//   the clipboard held, and holds the copy lock all the while.
// - Blocks its thread (a blocking-pool thread, never a runtime worker), and so does the watch.
// - When SendInput inserts only part of the four events, the key-ups of the keys it pressed are
//   sent at once after it (refused too while input stays blocked), and never later.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/win32.h"

namespace ui_auto {

inline constexpr int kCopyPolls = 8;
inline constexpr DWORD kCopyPollPauseMs = 15;
// How long after its keys a copy goes on watching for an answer and retrying its restore.
inline constexpr ULONGLONG kLateCopyWatchMs = 1000;

// What the fallback resolves with: `copied` itself, untrimmed, unless it is absent, blank
// (Unicode White_Space only) or equal to `saved` (an absent `saved` counting as ""); then "".
std::string copy_result(const std::optional<std::string>& saved, const std::optional<std::string>& copied);

struct CopyOutcome {
  std::string text;  // what getSelection resolves: "" when nothing was copied
  // The late watch, to run once `text` has been handed on; empty when nothing is left to do. It
  // holds the copy lock until it has run, or until it is dropped unrun.
  std::function<void()> late_watch;
};

// The fallback.
CopyOutcome copy_selection_via_clipboard();

}  // namespace ui_auto
