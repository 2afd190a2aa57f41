// The control side of winsim's input: hardware events, the key state, hooks installed for a test,
// silent removal of hooks, input blocked part way through SendInput, and the record of what the system received.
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
  // The record the hooks see (key or mouse, by kind) and the message identifier they are called with.
  KBDLLHOOKSTRUCT key{};
  MSLLHOOKSTRUCT mouse{};
  WPARAM message = 0;
  bool injected() const {
    return kind == Kind::Key ? (key.flags & LLKHF_INJECTED) != 0 : (mouse.flags & LLMHF_INJECTED) != 0;
  }
  bool key_up() const { return (key.flags & LLKHF_UP) != 0; }
};

// A physical key press or release: runs the keyboard hooks, newest first, and, when it passes,
// updates the key state and enters the event in the received record. Hooks installed with
// SetWindowsHookExW run on their own threads (inside their message loops); test hooks run on the
// thread that is delivering the event. Events that the hooks send with SendInput meanwhile follow
// it, in order, before this call returns. Returns whether the event passed every hook.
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
bool inject_key(const HardwareKey& key);

// A physical mouse message at a screen position: runs the mouse hooks like inject_key and, when it
// passes, moves the cursor there, updates the button state and enters the event in the record.
struct HardwareMouse {
  WPARAM message = WM_MOUSEMOVE;
  LONG x = 0;
  LONG y = 0;
  DWORD mouse_data = 0;  // the X button's number or the wheel's delta in the high word
  ULONG_PTR extra_info = 0;
};
bool inject_mouse(const HardwareMouse& mouse);

// Low-level hooks installed directly for a test: called on whichever thread delivers the event.
// Returns an id.
int add_test_hook(int hook_type, HOOKPROC proc);
void remove_test_hook(int id);

// Hooks of this type installed with SetWindowsHookExW and still installed.
int installed_hooks(int hook_type);
// Removes every such hook of the type without telling its thread, as the system does to a hook
// that answers too slowly; the handles become invalid. Returns how many went.
int silently_remove_hooks(int hook_type);
// How long (real milliseconds) the input waits for a hook's thread to take a call before it skips
// and removes that hook; 60000 by default (and after reset), which only a thread that never serves
// its hooks reaches, so that a slow thread on a loaded machine keeps its hook.
void set_hook_timeout(uint64_t milliseconds);

// The asynchronous key state, set directly (as if the key had gone down or up unseen by any hook).
void set_key_state(DWORD vk, bool down);
bool key_state(DWORD vk);

// The cursor, on a 1920 x 1080 screen; relative moves stop at its edges.
void set_cursor_pos(LONG x, LONG y);
POINT cursor_pos();

// Another thread blocks input once `let_through` more events have been inserted. The SendInput call
// in which the block takes hold inserts only the events before it and returns their count (its
// last error untouched); from then on every call inserts nothing and returns 0 with
// ERROR_ACCESS_DENIED, as when input was already blocked by another thread. With `lasting_ms` the
// block ends that long after it took hold on winsim's clock (0: it stopped only the rest of that
// call); without, it lasts until unblock_input() or a reset. let_through 0 blocks the next call
// whole. Only SendInput is blocked here: the physical events tests inject still go through.
void block_input_after(UINT let_through, std::optional<uint64_t> lasting_ms = std::nullopt);
void unblock_input();

// What the system received, in order: every physical event that passed the hooks and every event
// that SendInput inserted and the hooks passed. clear_received forgets it.
std::vector<InputEvent> received_input();
void clear_received();

}  // namespace winsim
