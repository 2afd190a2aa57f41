// The control side of winsim's input: hardware events, the key state, hooks installed for a test,
// SendInput's forced result, and the record of what the system received.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

// One event as the input stream carries it to the hooks and, when no hook swallows it, to the system.
struct InputEvent {
  enum class Kind { Key, Mouse };
  Kind kind = Kind::Key;
  // Key events: the record the keyboard hooks see and the message identifier they are called with.
  KBDLLHOOKSTRUCT key{};
  // Mouse events: the MOUSEINPUT as SendInput received it (the mouse hooks come with the hook thread).
  MOUSEINPUT mouse{};
  WPARAM message = 0;
  bool injected() const {
    return kind == Kind::Key ? (key.flags & LLKHF_INJECTED) != 0 : true;
  }
  bool key_up() const { return (key.flags & LLKHF_UP) != 0; }
};

// A physical key press or release: runs the keyboard hooks (newest first) on the calling thread and,
// when it passes, updates the key state and enters the event in the received record. Events that
// the hooks send with SendInput meanwhile follow it, in order, before this call returns.
struct HardwareKey {
  DWORD vk = 0;
  bool down = true;
  bool extended = false;
  DWORD scan = 0;
  ULONG_PTR extra_info = 0;
  // When set, the message the hooks see; otherwise WM_KEYDOWN/WM_KEYUP, or the WM_SYS variants
  // while an Alt key is down (or is the key) and no Ctrl key is.
  std::optional<WPARAM> message;
};
void inject_key(const HardwareKey& key);

// Low-level hooks installed directly for a test, called on the thread that injects the event
// (the message-loop-bound hooks of SetWindowsHookExW come with the hook thread). Returns an id.
int add_test_hook(int hook_type, HOOKPROC proc);
void remove_test_hook(int id);

// The asynchronous key state, set directly (as if the key had gone down or up unseen by any hook).
void set_key_state(DWORD vk, bool down);
bool key_state(DWORD vk);

// SendInput's result from now on: the count it returns and inserts (never more than it was given),
// 0 with ERROR_ACCESS_DENIED as the last error. std::nullopt restores the real behaviour.
void force_send_input_result(std::optional<UINT> result);

// What the system received, in order: every physical event that passed the hooks and every event
// that SendInput inserted and the hooks passed. clear_received forgets it.
std::vector<InputEvent> received_input();
void clear_received();

}  // namespace winsim
