// Keyboard and mouse input. Every event goes through one input queue: physical events that tests
// inject and the events SendInput inserts. One thread at a time drains the queue, running the
// keyboard hooks for each event (newest first, through CallNextHookEx) and, when none swallows it,
// handing it to the system: the key state changes and the event joins the received record.
// SendInput called from inside a hook only queues, so its events follow the current one, as on
// Windows where a hook's synthetic input reaches the hooks after the hook has returned.
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "winsim/control.h"
#include "winsim/control_input.h"
#include "winsim/windows.h"

namespace {

struct Hook {
  int id;
  int type;
  HOOKPROC proc;
};

struct InputState {
  std::mutex mutex;
  bool down[256] = {};
  bool pressed_since_query[256] = {};
  std::vector<Hook> hooks;  // oldest first
  int next_hook_id = 1;
  std::optional<UINT> forced_send_result;
  std::deque<winsim::InputEvent> queue;
  bool draining = false;
  std::vector<winsim::InputEvent> received;
};

InputState& input() {
  static InputState* s = [] {
    auto* fresh = new InputState();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      std::fill(std::begin(fresh->down), std::end(fresh->down), false);
      std::fill(std::begin(fresh->pressed_since_query), std::end(fresh->pressed_since_query), false);
      fresh->hooks.clear();
      fresh->forced_send_result.reset();
      fresh->queue.clear();
      fresh->received.clear();
    });
    return fresh;
  }();
  return *s;
}

bool is_alt_vk(DWORD vk) { return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU; }
bool is_ctrl_vk(DWORD vk) { return vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL; }

bool down_locked(InputState& s, DWORD vk) {
  if (vk > 0xFF) return false;
  switch (vk) {
    case VK_SHIFT:
      return s.down[VK_SHIFT] || s.down[VK_LSHIFT] || s.down[VK_RSHIFT];
    case VK_CONTROL:
      return s.down[VK_CONTROL] || s.down[VK_LCONTROL] || s.down[VK_RCONTROL];
    case VK_MENU:
      return s.down[VK_MENU] || s.down[VK_LMENU] || s.down[VK_RMENU];
    default:
      return s.down[vk];
  }
}

// The position of the current thread in the hook chain it is running, for CallNextHookEx.
struct ChainCursor {
  const std::vector<HOOKPROC>* chain = nullptr;
  size_t next = 0;
};
thread_local ChainCursor t_cursor;

LRESULT call_next(int code, WPARAM wparam, LPARAM lparam) {
  ChainCursor& cursor = t_cursor;
  if (cursor.chain == nullptr || cursor.next >= cursor.chain->size()) return 0;
  HOOKPROC proc = (*cursor.chain)[cursor.next++];
  return proc(code, wparam, lparam);
}

// Fills in what the system decides when the event is processed: the message and the Alt context.
void complete_key_event(InputState& s, winsim::InputEvent& event) {
  const DWORD vk = event.key.vkCode;
  const bool up = event.key_up();
  const bool alt_down = down_locked(s, VK_MENU) || (is_alt_vk(vk) && !up);
  if (alt_down) event.key.flags |= LLKHF_ALTDOWN;
  if (event.message == 0) {
    const bool sys = is_alt_vk(vk) || (alt_down && !down_locked(s, VK_CONTROL) && !is_ctrl_vk(vk));
    event.message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  }
  if (event.key.time == 0) event.key.time = static_cast<DWORD>(winsim::now_ms());
}

void deliver(winsim::InputEvent event) {
  InputState& s = input();
  std::vector<HOOKPROC> chain;
  {
    std::lock_guard lock(s.mutex);
    if (event.kind == winsim::InputEvent::Kind::Key) {
      complete_key_event(s, event);
      for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it)
        if (it->type == WH_KEYBOARD_LL) chain.push_back(it->proc);
    }
  }
  LRESULT verdict = 0;
  if (!chain.empty()) {
    const ChainCursor saved = t_cursor;
    t_cursor = ChainCursor{&chain, 0};
    verdict = call_next(HC_ACTION, event.message, reinterpret_cast<LPARAM>(&event.key));
    t_cursor = saved;
  }
  if (verdict != 0) return;  // swallowed: the system never sees it
  std::lock_guard lock(s.mutex);
  if (event.kind == winsim::InputEvent::Kind::Key && event.key.vkCode <= 0xFF) {
    const DWORD vk = event.key.vkCode;
    if (event.key_up()) {
      s.down[vk] = false;
    } else {
      if (!s.down[vk]) s.pressed_since_query[vk] = true;
      s.down[vk] = true;
    }
  }
  s.received.push_back(event);
}

// Runs queued events until the queue is empty, unless another call is already doing so.
void drain() {
  InputState& s = input();
  std::unique_lock lock(s.mutex);
  if (s.draining) return;
  s.draining = true;
  while (!s.queue.empty()) {
    winsim::InputEvent event = s.queue.front();
    s.queue.pop_front();
    lock.unlock();
    deliver(event);
    lock.lock();
  }
  s.draining = false;
}

}  // namespace

namespace winsim {

void inject_key(const HardwareKey& key) {
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.key.vkCode = key.vk;
  event.key.scanCode = key.scan;
  event.key.flags = (key.down ? 0 : LLKHF_UP) | (key.extended ? LLKHF_EXTENDED : 0);
  event.key.dwExtraInfo = key.extra_info;
  event.message = key.message.value_or(0);
  {
    std::lock_guard lock(input().mutex);
    input().queue.push_back(event);
  }
  drain();
}

int add_test_hook(int hook_type, HOOKPROC proc) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  const int id = s.next_hook_id++;
  s.hooks.push_back(Hook{id, hook_type, proc});
  return id;
}

void remove_test_hook(int id) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.hooks, [id](const Hook& hook) { return hook.id == id; });
}

void set_key_state(DWORD vk, bool down) {
  if (vk > 0xFF) return;
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  if (down && !s.down[vk]) s.pressed_since_query[vk] = true;
  s.down[vk] = down;
}

bool key_state(DWORD vk) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  return down_locked(s, vk);
}

void force_send_input_result(std::optional<UINT> result) {
  std::lock_guard lock(input().mutex);
  input().forced_send_result = result;
}

std::vector<InputEvent> received_input() {
  std::lock_guard lock(input().mutex);
  return input().received;
}

void clear_received() {
  std::lock_guard lock(input().mutex);
  input().received.clear();
}

}  // namespace winsim

extern "C" {

SHORT WINAPI GetAsyncKeyState(int vKey) {
  if (winsim::detail::take_failure("GetAsyncKeyState")) return 0;
  if (vKey < 0 || vKey > 0xFF) return 0;
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  const DWORD vk = static_cast<DWORD>(vKey);
  uint16_t bits = down_locked(s, vk) ? 0x8000 : 0;
  if (s.pressed_since_query[vk]) bits |= 0x0001;
  s.pressed_since_query[vk] = false;
  return static_cast<SHORT>(bits);
}

UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize) {
  if (auto code = winsim::detail::take_failure("SendInput")) {
    SetLastError(*code);
    return 0;
  }
  if (cbSize != static_cast<int>(sizeof(INPUT)) || pInputs == nullptr || cInputs == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  InputState& s = input();
  UINT count = cInputs;
  {
    std::lock_guard lock(s.mutex);
    if (s.forced_send_result) count = std::min(*s.forced_send_result, cInputs);
    if (count == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    for (UINT i = 0; i < count; ++i) {
      const INPUT& in = pInputs[i];
      winsim::InputEvent event;
      if (in.type == INPUT_KEYBOARD) {
        event.kind = winsim::InputEvent::Kind::Key;
        const bool unicode = (in.ki.dwFlags & KEYEVENTF_UNICODE) != 0;
        event.key.vkCode = unicode ? VK_PACKET : in.ki.wVk;
        event.key.scanCode = in.ki.wScan;
        event.key.flags = LLKHF_INJECTED | ((in.ki.dwFlags & KEYEVENTF_KEYUP) ? LLKHF_UP : 0) |
                          ((in.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) ? LLKHF_EXTENDED : 0);
        event.key.time = in.ki.time;
        event.key.dwExtraInfo = in.ki.dwExtraInfo;
      } else if (in.type == INPUT_MOUSE) {
        event.kind = winsim::InputEvent::Kind::Mouse;
        event.mouse = in.mi;
      } else {
        continue;  // hardware messages count as inserted and change nothing here
      }
      s.queue.push_back(event);
    }
  }
  drain();
  return count;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  winsim::detail::take_failure("CallNextHookEx");
  return call_next(nCode, wParam, lParam);
}

}  // extern "C"
