/*
 * Plays another application that answers Ctrl+C by changing the clipboard some time later.
 * foreground_copy counts the key press and queues the configured answer with its due time;
 * foreground_tick, driven by the clipboard calls, carries out the answers that are due. No thread
 * or timer runs here, so a due answer waits for the next tick.
 */
#include "foreground.h"

#include <mutex>
#include <vector>

#include "winsim/control.h"
#include "winsim/control_clipboard.h"
#include "winsim/control_foreground.h"

namespace {

struct Foreground {
  std::mutex mutex;
  std::optional<winsim::CopyResponse> response;
  std::vector<std::pair<uint64_t, winsim::CopyResponse>> pending;  // due time, answer
  int seen = 0;
};

Foreground& foreground() {
  static Foreground* f = [] {
    auto* fresh = new Foreground();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->response.reset();
      fresh->pending.clear();
      fresh->seen = 0;
    });
    return fresh;
  }();
  return *f;
}

}  // namespace

namespace winsim {

void set_copy_response(std::optional<CopyResponse> response) {
  std::lock_guard lock(foreground().mutex);
  foreground().response = std::move(response);
}

int copies_seen() {
  std::lock_guard lock(foreground().mutex);
  return foreground().seen;
}

int copies_pending() {
  std::lock_guard lock(foreground().mutex);
  return static_cast<int>(foreground().pending.size());
}

std::pair<UINT, std::vector<uint8_t>> unicode_text_format(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    // Low byte first, as UTF-16LE: U+20AC becomes AC 20. The two zero bytes after the loop are the
    // terminator, present even for empty text.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return {CF_UNICODETEXT, std::move(bytes)};
}

namespace detail {

void foreground_copy() {
  Foreground& f = foreground();
  std::lock_guard lock(f.mutex);
  ++f.seen;
  // The answer is copied now, so a later set_copy_response does not change it. Without a response
  // the copy is only counted.
  if (f.response) f.pending.emplace_back(now_ms() + f.response->delay_ms, *f.response);
}

void foreground_tick() {
  Foreground& f = foreground();
  // Lock order: the foreground's, then the clipboard's (taken inside the control calls below).
  std::lock_guard lock(f.mutex);
  if (f.pending.empty()) return;
  const uint64_t now = now_ms();
  // Answers go in the order of the copies, not of their due times: one due at 50 waits behind an
  // earlier one due at 100.
  while (!f.pending.empty() && f.pending.front().first <= now) {
    // The application cannot open the clipboard while this process has it open: it tries later.
    if (clipboard_open_thread() != 0) return;
    const CopyResponse answer = std::move(f.pending.front().second);
    f.pending.erase(f.pending.begin());
    if (answer.formats) set_clipboard_from_elsewhere(*answer.formats);
    if (answer.hold_tries > 0) hold_clipboard_elsewhere(answer.hold_tries);
  }
}

}  // namespace detail

}  // namespace winsim
