// The shared hook thread and its watchdog. One thread at time-critical priority runs a message loop
// that carries both low-level hooks (keyboard_hook_proc and mouse_hook_proc); it installs the
// enabled hooks when it starts and when it is asked to. The watchdog looks at it every 1,000 ms
// while a hook is enabled: it pings it, asks it to re-install its hooks once 30,000 ms have passed
// both since the last input and since its previous such request, and rebuilds it when it has ended,
// is missing or cannot be sent the request. Both threads end when neither hook is enabled.
//
// Rules kept here:
// - The slot of the hook thread holds a control block (thread, published id, quit-requested and
//   exited flags). Whoever ends the thread sets quit-requested and posts WM_QUIT under the slot's
//   lock, to that block's id only; the thread tests quit-requested right after it publishes its id.
//   So a thread still starting is never joined without being told to quit.
// - The watchdog's rebuild never starts a watchdog: it tests watchdog_running and starts the new
//   thread in one hold of the slot's lock, and stopping clears watchdog_running before it takes that
//   lock; so stopping can join the watchdog while the watchdog is rebuilding.
// - start, restart and stop (and the class finalizers) run one at a time, under one lock that the
//   watchdog never takes.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"

namespace keyboard {

// The hook thread's private thread messages (lParam 0; wParam 0 but for the install message).
inline constexpr UINT kHookPingMessage = WM_APP + 0x170;     // the watchdog's ping: nothing to do
inline constexpr UINT kHookRehookMessage = WM_APP + 0x171;   // remove and re-install the enabled hooks
inline constexpr UINT kHookInstallMessage = WM_APP + 0x172;  // install the hooks of wParam's mask now
// The install message's wParam: which hooks to install (when enabled and not installed yet).
inline constexpr WPARAM kInstallKeyboard = 1;
inline constexpr WPARAM kInstallMouse = 2;

inline constexpr DWORD kWatchdogPeriodMs = 1000;
inline constexpr uint64_t kRehookThresholdMs = 30'000;

enum class HookKind { Keyboard, Mouse };

// ---- What the class methods and finalizers do (on the JavaScript thread) ---------------------

// The hook's flag on, the times stamped, the hook thread and the watchdog started when missing; a
// running hook thread is asked to install the hook now. Never waits for a thread.
void start_hook(HookKind kind);
// The hook's flag on (the keyboard's also clears the held keys and the Alt state), the times
// stamped, the hook thread ended and rebuilt with every enabled hook.
void restart_hook(HookKind kind);
// The hook's flag off; when neither hook remains enabled the watchdog and the hook thread end, and
// this waits for both.
void stop_hook(HookKind kind);

// offKeyboardHook / offMouseHook: take the installed hook's handle out of its slot and remove it.
// The flag, the hook thread and the watchdog stay. Also called on the hook thread and the watchdog.
void off_keyboard_hook();
void off_mouse_hook();

// ---- The lifecycle steps ----------------------------------------------------------------------

// Starts the hook thread when the slot is empty; otherwise asks the running thread to install the
// hooks of `install` (a mask of kInstallKeyboard / kInstallMouse) when enabled; a thread still
// starting installs every enabled hook itself. Only the hook being started is asked for, so a hook
// removed by offKeyboardHook / offMouseHook stays removed until a re-hook or a rebuild.
void ensure_hook_thread(WPARAM install = kInstallKeyboard | kInstallMouse);
// Starts the watchdog (watchdog_running on) when its slot is empty.
void ensure_watchdog();
// Ends the current hook thread and waits for it; while a hook is enabled, stamps the times and
// starts a new thread and, when missing, the watchdog.
void restart_hook_thread();
// When neither hook is enabled: stops the watchdog and the hook thread and waits for both. The
// watchdog's pause between cycles is a timed wait that this wakes, so it returns in milliseconds
// rather than after the rest of a one-second period.
void stop_hook_thread_if_unused();

// On the hook thread: installs each enabled hook of the mask that is not installed.
void install_hooks(HMODULE module, WPARAM which = kInstallKeyboard | kInstallMouse);

// ---- For tests --------------------------------------------------------------------------------

struct HookThreadStatus {
  bool hook_thread = false;  // the slot holds a hook thread
  bool watchdog = false;     // the slot holds a watchdog
  DWORD hook_thread_id = 0;  // the published id, 0 for none
  int live_threads = 0;      // hook threads and watchdogs that have not yet ended
};
HookThreadStatus hook_thread_status();

}  // namespace keyboard
