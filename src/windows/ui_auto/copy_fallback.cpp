#include "windows/ui_auto/copy_fallback.h"

#include <mutex>
#include <vector>

#include "windows/clipboard/clipboard.h"
#include "windows/clipboard/snapshot.h"
#include "windows/ui_auto/ui_values.h"

namespace ui_auto {

namespace {

INPUT key_input(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Ctrl down, C down, C up, Ctrl up: untagged, so the module's own hooks see them as typed keys.
UINT press_ctrl_c() {
  INPUT inputs[4] = {key_input(VK_CONTROL, false), key_input('C', false), key_input('C', true),
                     key_input(VK_CONTROL, true)};
  const UINT inserted = SendInput(4, inputs, sizeof(INPUT));
  // The keys still down after the first `inserted` events, released in the order the copy would
  // have: C, then Ctrl. Each goes alone, so a short insert of one does not hold back the other.
  std::vector<INPUT> ups;
  if (inserted == 2) ups.push_back(key_input('C', true));
  if (inserted >= 1 && inserted <= 3) ups.push_back(key_input(VK_CONTROL, true));
  for (INPUT& up : ups) SendInput(1, &up, sizeof(INPUT));
  return inserted;
}

}  // namespace

std::string copy_result(const std::optional<std::string>& saved, const std::optional<std::string>& copied) {
  if (!copied || trimmed(*copied).empty()) return std::string();
  if (*copied == saved.value_or(std::string())) return std::string();
  return *copied;
}

std::string copy_selection_via_clipboard() {
  std::lock_guard<std::mutex> one_copy(clipboard::copy_mutex());
  const std::optional<std::string> saved = clipboard::clipboard_get_text();
  const std::optional<clipboard::ClipboardSnapshot> snapshot = clipboard::take_clipboard_snapshot();
  if (!snapshot) return std::string();
  const DWORD saved_sequence = GetClipboardSequenceNumber();

  if (press_ctrl_c() != 4) return std::string();

  bool changed = false;
  for (int poll = 0; poll < kCopyPolls && !changed; ++poll) {
    Sleep(kCopyPollPauseMs);
    changed = GetClipboardSequenceNumber() != saved_sequence;
  }
  if (!changed) return std::string();

  const std::optional<std::string> copied = clipboard::clipboard_get_text();
  clipboard::restore_clipboard_snapshot(*snapshot);  // a failed restore has nowhere to go
  return copy_result(saved, copied);
}

}  // namespace ui_auto
