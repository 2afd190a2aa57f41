#include "windows/ui_auto/copy_fallback.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "windows/clipboard/clipboard.h"
#include "windows/clipboard/snapshot.h"
#include "windows/ui_auto/ui_values.h"

namespace ui_auto {

namespace {

// Ctrl down and C down: what the application copies on.
constexpr UINT kCopyKeysDown = 2;

INPUT key_input(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Ctrl down, C down, C up, Ctrl up: untagged, so the module's own hooks see them as typed keys.
// Gives how many of the four went in.
UINT press_ctrl_c() {
  INPUT inputs[4] = {key_input(VK_CONTROL, false), key_input('C', false), key_input('C', true),
                     key_input(VK_CONTROL, true)};
  const UINT inserted = SendInput(4, inputs, sizeof(INPUT));
  // Input was blocked after the first `inserted` events, and the keys they pressed stay down until
  // their key-ups come. Those follow at once, in the order the copy would have sent them (C, then
  // Ctrl), each alone so that a refusal of one does not hold back the other. A block that still
  // holds refuses them too; they are not tried later, where a key-up could cut into keys the user
  // holds by then.
  std::vector<INPUT> ups;
  if (inserted == 2) ups.push_back(key_input('C', true));
  if (inserted >= 1 && inserted <= 3) ups.push_back(key_input(VK_CONTROL, true));
  for (INPUT& up : ups) SendInput(1, &up, sizeof(INPUT));
  return inserted;
}

// A copy whose result is settled but whose clipboard may not be the user's again yet.
struct LateCopy {
  std::unique_lock<clipboard::CopyLock> one_copy;
  clipboard::ClipboardSnapshot snapshot;
  DWORD saved_sequence = 0;
  bool landed = false;     // the clipboard changed; only the restore is left
  ULONGLONG deadline = 0;  // on GetTickCount64
};

void watch_late_copy(LateCopy& late) {
  while (!late.landed) {
    if (GetTickCount64() >= late.deadline) return;  // nothing came: the clipboard is the user's
    Sleep(kCopyPollPauseMs);
    late.landed = GetClipboardSequenceNumber() != late.saved_sequence;
  }
  // Each try waits out the clipboard's own retries; a clipboard still held at the deadline keeps
  // the copy.
  while (clipboard::restore_clipboard_snapshot(late.snapshot) == clipboard::RestoreResult::Busy &&
         GetTickCount64() < late.deadline) {
  }
}

std::function<void()> late_watch(LateCopy late) {
  auto shared = std::make_shared<LateCopy>(std::move(late));
  return [shared] {
    if (!shared->one_copy.owns_lock()) return;  // ran already
    watch_late_copy(*shared);
    shared->one_copy.unlock();
  };
}

}  // namespace

std::string copy_result(const std::optional<std::string>& saved, const std::optional<std::string>& copied) {
  if (!copied || trimmed(*copied).empty()) return std::string();
  if (*copied == saved.value_or(std::string())) return std::string();
  return *copied;
}

CopyOutcome copy_selection_via_clipboard() {
  std::unique_lock<clipboard::CopyLock> one_copy(clipboard::copy_lock());
  const std::optional<std::string> saved = clipboard::clipboard_get_text();
  std::optional<clipboard::ClipboardSnapshot> snapshot = clipboard::take_clipboard_snapshot();
  if (!snapshot) return {};
  const DWORD saved_sequence = GetClipboardSequenceNumber();

  const UINT inserted = press_ctrl_c();
  const ULONGLONG deadline = GetTickCount64() + kLateCopyWatchMs;
  if (inserted < kCopyKeysDown) return {};  // C never went down: nothing can be copied
  if (inserted < 4)  // the rest was blocked, but the application may copy all the same
    return {std::string(), late_watch(LateCopy{std::move(one_copy), std::move(*snapshot), saved_sequence, false, deadline})};

  bool changed = false;
  for (int poll = 0; poll < kCopyPolls && !changed; ++poll) {
    Sleep(kCopyPollPauseMs);
    changed = GetClipboardSequenceNumber() != saved_sequence;
  }
  if (!changed)
    return {std::string(), late_watch(LateCopy{std::move(one_copy), std::move(*snapshot), saved_sequence, false, deadline})};

  const std::optional<std::string> copied = clipboard::clipboard_get_text();
  std::string text = copy_result(saved, copied);
  if (clipboard::restore_clipboard_snapshot(*snapshot) != clipboard::RestoreResult::Busy) return {std::move(text), {}};
  return {std::move(text), late_watch(LateCopy{std::move(one_copy), std::move(*snapshot), saved_sequence, true, deadline})};
}

}  // namespace ui_auto
