// Thread message queues: a thread gets its queue from its first PeekMessageW or GetMessageW (or
// when it installs a hook); messages posted with PostThreadMessageW wait there in order. While a
// thread is inside GetMessageW or PeekMessageW it also runs the calls the system sends it, such as
// its low-level hooks.
#pragma once

#include "winsim/types.h"
#include "winsim/input.h"

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define ERROR_INVALID_WINDOW_HANDLE 1400L

extern "C" {
// Runs the calls sent to the thread, then takes the first message in [filter_min, filter_max] (both
// 0: any message; WM_QUIT whatever the filter). Returns FALSE when none waits. Only thread messages
// exist here: a window other than none fails.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// Waits for a message, running sent calls meanwhile. Returns 0 for WM_QUIT, -1 on failure (with the
// last error set), otherwise nonzero.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no message queue (never made one, or ended).
BOOL WINAPI PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
// Nonzero for the four key messages, whatever was translated; thread messages translate to nothing.
BOOL WINAPI TranslateMessage(const MSG* msg);
// Thread messages have no window procedure: returns 0.
LRESULT WINAPI DispatchMessageW(const MSG* msg);
}
