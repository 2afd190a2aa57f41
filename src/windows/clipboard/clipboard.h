// Unicode text on the Windows clipboard. Each routine opens the clipboard on the calling thread and
// closes it before returning, so none may be called while the caller holds the clipboard open. They
// may block for about 100 ms when another program keeps the clipboard open, need no COM, and report
// failure only through their result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace clipboard {

// Reading stops at the first NUL among at most this many units and the one after them.
inline constexpr size_t kMaxTextUnits = 1'000'000;
inline constexpr int kOpenAttempts = 10;
inline constexpr DWORD kOpenRetryPauseMs = 10;

// Calls try_open() up to kOpenAttempts times; each failed attempt, the last one included, is
// followed by pause(kOpenRetryPauseMs). True as soon as an attempt succeeds.
template <class TryOpen, class Pause>
bool retry_open(TryOpen&& try_open, Pause&& pause) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (try_open()) return true;
    pause(kOpenRetryPauseMs);
  }
  return false;
}

// The position of the first NUL among the first `available` units (the block's real length), looked
// for no further than position kMaxTextUnits; nullopt when there is none.
std::optional<size_t> find_text_end(const WCHAR* units, size_t available);

// Opens the clipboard with no owner window, retrying while it is taken; true when the calling
// thread now has it open (and must close it).
bool open_clipboard_with_retry();

// The clipboard's CF_UNICODETEXT text up to its first NUL, as UTF-8 with each unpaired surrogate
// replaced by U+FFFD; nullopt when the clipboard cannot be opened, holds no such text, or its block
// has no NUL within the limit.
std::optional<std::string> clipboard_get_text();

// Replaces the clipboard's contents with the text as CF_UNICODETEXT (every unit of it, embedded NULs
// included, and one final NUL). The block is made and filled before the clipboard is opened, so a
// failed allocation or lock leaves the clipboard as it was. True when SetClipboardData accepted it.
bool clipboard_set_text(std::string_view text);

}  // namespace clipboard
