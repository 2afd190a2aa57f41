// Keyboard and mouse input. Every event goes through one input queue: physical events that tests
// inject and the events SendInput inserts. One thread at a time drains the queue, running the hook
// chain of the event's kind for each (newest hook first, through CallNextHookEx) and, when none
// swallows it, handing it to the system: the key, button and cursor state change and the event
// joins the received record. A hook installed with SetWindowsHookExW is called on its own thread,
// inside that thread's GetMessageW/PeekMessageW, while the draining thread waits for its verdict; a
// test hook is called on the thread that runs the chain. SendInput called from inside a hook only
// queues, so its events follow the current one, as on Windows where a hook's synthetic input
// reaches the hooks after the hook has returned.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foreground.h"
#include "message_queue.h"
#include "winsim/control.h"
#include "winsim/control_input.h"
#include "winsim/windows.h"

namespace {

constexpr LONG kScreenWidth = 1920;
constexpr LONG kScreenHeight = 1080;

struct Hook {
  int id = 0;
  int type = 0;
  HOOKPROC proc = nullptr;
  DWORD owner = 0;  // the installing thread; 0 for a test hook
  HHOOK handle = nullptr;
};
using Chain = std::vector<Hook>;  // newest first

// Where a mouse event's position comes from when it is delivered.
enum class Position { Given, Cursor, Relative, Absolute };

struct Queued {
  winsim::InputEvent event;
  Position position = Position::Given;
  LONG dx = 0, dy = 0;
  uint64_t seq = 0;
  bool want_verdict = false;
};

// How long an event waits for a hook's thread to take its call before the hook is skipped and
// removed, unless a test sets another time. Far longer than any thread takes on a loaded machine, so
// only a thread that never serves its hooks reaches it; a test of that removal sets a short time.
constexpr uint64_t kDefaultHookTimeoutMs = 60'000;

struct InputState {
  std::mutex mutex;
  std::condition_variable delivered;
  bool down[256] = {};
  bool pressed_since_query[256] = {};
  std::vector<Hook> hooks;  // oldest first
  int next_hook_id = 1;
  uint64_t hook_timeout_ms = kDefaultHookTimeoutMs;
  // Another thread blocking input (BlockInput) part way through SendInput's events.
  std::optional<UINT> block_after;         // events still let in before the block takes hold
  bool blocked = false;                    // the block holds: SendInput inserts nothing
  std::optional<uint64_t> block_lasting;   // from the moment it took hold; nullopt: until lifted
  uint64_t blocked_until = 0;              // on winsim's clock, when block_lasting is set
  std::deque<Queued> queue;
  bool draining = false;
  std::thread::id drainer;
  uint64_t next_seq = 1;
  uint64_t delivered_seq = 0;
  std::map<uint64_t, bool> verdicts;  // of the events their injectors wait for
  POINT cursor{0, 0};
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
      fresh->hook_timeout_ms = kDefaultHookTimeoutMs;
      fresh->block_after.reset();
      fresh->blocked = false;
      fresh->block_lasting.reset();
      fresh->cursor = POINT{0, 0};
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

void set_down_locked(InputState& s, DWORD vk, bool down) {
  if (vk > 0xFF) return;
  if (down && !s.down[vk]) s.pressed_since_query[vk] = true;
  s.down[vk] = down;
}

bool installed_locked(InputState& s, int id) {
  return std::any_of(s.hooks.begin(), s.hooks.end(), [id](const Hook& hook) { return hook.id == id; });
}

void remove_hook_locked(InputState& s, int id) {
  for (auto it = s.hooks.begin(); it != s.hooks.end(); ++it) {
    if (it->id != id) continue;
    if (it->handle != nullptr) winsim::detail::untrack("HHOOK", it->handle);
    s.hooks.erase(it);
    return;
  }
}

// The position of the current thread in the hook chain it is running, for CallNextHookEx.
struct ChainCursor {
  std::shared_ptr<const Chain> chain;
  size_t next = 0;
};
thread_local ChainCursor t_cursor;

// A call handed to a hook's own thread: a copy of the record and the chain position after the hook.
struct RemoteCall {
  KBDLLHOOKSTRUCT key{};
  MSLLHOOKSTRUCT mouse{};
  LRESULT result = 0;
};

LRESULT call_next(int code, WPARAM wparam, LPARAM lparam) {
  InputState& s = input();
  ChainCursor& cursor = t_cursor;
  while (cursor.chain != nullptr && cursor.next < cursor.chain->size()) {
    const Hook hook = (*cursor.chain)[cursor.next++];
    uint64_t timeout_ms;
    {
      std::lock_guard lock(s.mutex);
      if (!installed_locked(s, hook.id)) continue;  // removed since the event started
      timeout_ms = s.hook_timeout_ms;
    }
    if (hook.owner == 0 || hook.owner == GetCurrentThreadId()) return hook.proc(code, wparam, lparam);

    auto call = std::make_shared<RemoteCall>();
    LPARAM remote_lparam;
    if (hook.type == WH_KEYBOARD_LL) {
      call->key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
      remote_lparam = reinterpret_cast<LPARAM>(&call->key);
    } else {
      call->mouse = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
      remote_lparam = reinterpret_cast<LPARAM>(&call->mouse);
    }
    const ChainCursor after{cursor.chain, cursor.next};
    const auto result = winsim::detail::send_to_thread(
        hook.owner,
        [call, hook, after, code, wparam, remote_lparam] {
          ChainCursor saved = std::move(t_cursor);
          t_cursor = after;
          call->result = hook.proc(code, wparam, remote_lparam);
          t_cursor = std::move(saved);
        },
        timeout_ms);
    if (result == winsim::detail::SentResult::Done) return call->result;
    if (result == winsim::detail::SentResult::TimedOut) {
      std::lock_guard lock(s.mutex);
      remove_hook_locked(s, hook.id);
    }
    // The hook's thread never took the call: the event goes on to the next hook.
  }
  return 0;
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

LONG clamp(LONG value, LONG limit) { return std::clamp<LONG>(value, 0, limit - 1); }

// Fills in the position of a mouse event from the cursor, as the system does when it processes it.
void complete_mouse_event(InputState& s, Queued& item) {
  POINT& pt = item.event.mouse.pt;
  switch (item.position) {
    case Position::Given:
      break;
    case Position::Cursor:
      pt = s.cursor;
      break;
    case Position::Relative:
      pt = POINT{clamp(s.cursor.x + item.dx, kScreenWidth), clamp(s.cursor.y + item.dy, kScreenHeight)};
      break;
    case Position::Absolute:
      pt = POINT{clamp(static_cast<LONG>(static_cast<int64_t>(item.dx) * kScreenWidth / 65536), kScreenWidth),
                 clamp(static_cast<LONG>(static_cast<int64_t>(item.dy) * kScreenHeight / 65536), kScreenHeight)};
      break;
  }
  if (item.event.mouse.time == 0) item.event.mouse.time = static_cast<DWORD>(winsim::now_ms());
}

// What a passed mouse message does to the button state.
void apply_mouse_event(InputState& s, const winsim::InputEvent& event) {
  s.cursor = event.mouse.pt;
  const DWORD xbutton = HIWORD(event.mouse.mouseData) == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2;
  switch (event.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      set_down_locked(s, VK_LBUTTON, event.message == WM_LBUTTONDOWN);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      set_down_locked(s, VK_RBUTTON, event.message == WM_RBUTTONDOWN);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      set_down_locked(s, VK_MBUTTON, event.message == WM_MBUTTONDOWN);
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      set_down_locked(s, xbutton, event.message == WM_XBUTTONDOWN);
      break;
    default:
      break;
  }
}

// Runs one event through its hook chain and, when it passes, hands it to the system.
bool deliver(Queued item) {
  InputState& s = input();
  winsim::InputEvent& event = item.event;
  const bool key = event.kind == winsim::InputEvent::Kind::Key;
  auto chain = std::make_shared<Chain>();
  {
    std::lock_guard lock(s.mutex);
    if (key)
      complete_key_event(s, event);
    else
      complete_mouse_event(s, item);
    const int type = key ? WH_KEYBOARD_LL : WH_MOUSE_LL;
    for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it)
      if (it->type == type) chain->push_back(*it);
  }
  LRESULT verdict = 0;
  if (!chain->empty()) {
    ChainCursor saved = std::move(t_cursor);
    t_cursor = ChainCursor{chain, 0};
    const LPARAM record = key ? reinterpret_cast<LPARAM>(&event.key) : reinterpret_cast<LPARAM>(&event.mouse);
    verdict = call_next(HC_ACTION, event.message, record);
    t_cursor = std::move(saved);
  }
  if (verdict != 0) return false;  // swallowed: the system never sees it
  bool copy = false;
  {
    std::lock_guard lock(s.mutex);
    if (key) {
      copy = event.key.vkCode == 'C' && !event.key_up() && down_locked(s, VK_CONTROL);
      if (event.key.vkCode <= 0xFF) set_down_locked(s, event.key.vkCode, !event.key_up());
    } else {
      apply_mouse_event(s, event);
    }
    s.received.push_back(event);
  }
  if (copy) winsim::detail::foreground_copy();  // the focused application sees Ctrl+C
  return true;
}

// Runs queued events until the queue is empty, unless another call is already doing so.
void drain() {
  InputState& s = input();
  std::unique_lock lock(s.mutex);
  if (s.draining) return;
  s.draining = true;
  s.drainer = std::this_thread::get_id();
  while (!s.queue.empty()) {
    Queued item = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    const uint64_t seq = item.seq;
    const bool want = item.want_verdict;
    const bool passed = deliver(std::move(item));
    lock.lock();
    s.delivered_seq = seq;
    if (want) s.verdicts[seq] = passed;
    s.delivered.notify_all();
  }
  s.draining = false;
  s.drainer = std::thread::id();
  s.delivered.notify_all();
}

// Queues one physical event and waits until it has been delivered; returns whether it passed.
// Inside a hook on the draining thread it can only queue the event (and answers true).
bool inject(Queued item) {
  InputState& s = input();
  uint64_t seq;
  {
    std::lock_guard lock(s.mutex);
    seq = item.seq = s.next_seq++;
    const bool nested = s.draining && s.drainer == std::this_thread::get_id();
    item.want_verdict = !nested;
    s.queue.push_back(std::move(item));
    if (nested) return true;
  }
  drain();
  std::unique_lock lock(s.mutex);
  s.delivered.wait(lock, [&] { return s.delivered_seq >= seq; });
  const bool passed = s.verdicts[seq];
  s.verdicts.erase(seq);
  return passed;
}

// The messages one MOUSEINPUT record makes, in the order the system makes them.
void queue_mouse_input(InputState& s, const MOUSEINPUT& mi) {
  const auto add = [&](WPARAM message, DWORD data, Position position) {
    Queued item;
    item.event.kind = winsim::InputEvent::Kind::Mouse;
    item.event.message = message;
    item.event.mouse.mouseData = data;
    item.event.mouse.flags = LLMHF_INJECTED;
    item.event.mouse.time = mi.time;
    item.event.mouse.dwExtraInfo = mi.dwExtraInfo;
    item.position = position;
    item.dx = mi.dx;
    item.dy = mi.dy;
    item.seq = s.next_seq++;
    s.queue.push_back(std::move(item));
  };
  const DWORD flags = mi.dwFlags;
  if (flags & MOUSEEVENTF_MOVE)
    add(WM_MOUSEMOVE, 0, (flags & MOUSEEVENTF_ABSOLUTE) ? Position::Absolute : Position::Relative);
  const DWORD high = static_cast<DWORD>(static_cast<WORD>(mi.mouseData)) << 16;
  const struct {
    DWORD flag;
    WPARAM message;
    bool x;
  } buttons[] = {
      {MOUSEEVENTF_LEFTDOWN, WM_LBUTTONDOWN, false},  {MOUSEEVENTF_LEFTUP, WM_LBUTTONUP, false},
      {MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONDOWN, false}, {MOUSEEVENTF_RIGHTUP, WM_RBUTTONUP, false},
      {MOUSEEVENTF_MIDDLEDOWN, WM_MBUTTONDOWN, false}, {MOUSEEVENTF_MIDDLEUP, WM_MBUTTONUP, false},
      {MOUSEEVENTF_XDOWN, WM_XBUTTONDOWN, true},      {MOUSEEVENTF_XUP, WM_XBUTTONUP, true},
  };
  for (const auto& button : buttons)
    if (flags & button.flag) add(button.message, button.x ? high : 0, Position::Cursor);
  if (flags & MOUSEEVENTF_WHEEL) add(WM_MOUSEWHEEL, high, Position::Cursor);
  if (flags & MOUSEEVENTF_HWHEEL) add(WM_MOUSEHWHEEL, high, Position::Cursor);
}

}  // namespace

namespace winsim {

namespace detail {

void remove_hooks_of_thread(DWORD thread_id) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  std::vector<int> ids;
  for (const Hook& hook : s.hooks)
    if (hook.owner == thread_id) ids.push_back(hook.id);
  for (int id : ids) remove_hook_locked(s, id);
}

}  // namespace detail

bool inject_key(const HardwareKey& key) {
  Queued item;
  item.event.kind = InputEvent::Kind::Key;
  item.event.key.vkCode = key.vk;
  item.event.key.scanCode = key.scan;
  item.event.key.flags = (key.down ? 0 : LLKHF_UP) | (key.extended ? LLKHF_EXTENDED : 0);
  item.event.key.dwExtraInfo = key.extra_info;
  item.event.message = key.message.value_or(0);
  return inject(std::move(item));
}

bool inject_mouse(const HardwareMouse& mouse) {
  Queued item;
  item.event.kind = InputEvent::Kind::Mouse;
  item.event.message = mouse.message;
  item.event.mouse.pt = POINT{mouse.x, mouse.y};
  item.event.mouse.mouseData = mouse.mouse_data;
  item.event.mouse.dwExtraInfo = mouse.extra_info;
  item.position = Position::Given;
  return inject(std::move(item));
}

int add_test_hook(int hook_type, HOOKPROC proc) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  const int id = s.next_hook_id++;
  s.hooks.push_back(Hook{id, hook_type, proc, 0, nullptr});
  return id;
}

void remove_test_hook(int id) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.hooks, [id](const Hook& hook) { return hook.id == id && hook.owner == 0; });
}

int installed_hooks(int hook_type) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(std::count_if(s.hooks.begin(), s.hooks.end(), [&](const Hook& hook) {
    return hook.type == hook_type && hook.owner != 0;
  }));
}

int silently_remove_hooks(int hook_type) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  std::vector<int> ids;
  for (const Hook& hook : s.hooks)
    if (hook.type == hook_type && hook.owner != 0) ids.push_back(hook.id);
  for (int id : ids) remove_hook_locked(s, id);
  return static_cast<int>(ids.size());
}

void set_hook_timeout(uint64_t milliseconds) {
  std::lock_guard lock(input().mutex);
  input().hook_timeout_ms = milliseconds;
}

void set_key_state(DWORD vk, bool down) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  set_down_locked(s, vk, down);
}

bool key_state(DWORD vk) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  return down_locked(s, vk);
}

void set_cursor_pos(LONG x, LONG y) {
  std::lock_guard lock(input().mutex);
  input().cursor = POINT{clamp(x, kScreenWidth), clamp(y, kScreenHeight)};
}

POINT cursor_pos() {
  std::lock_guard lock(input().mutex);
  return input().cursor;
}

void block_input_after(UINT let_through, std::optional<uint64_t> lasting_ms) {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  s.block_after = let_through;
  s.blocked = false;
  s.block_lasting = lasting_ms;
}

void unblock_input() {
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  s.block_after.reset();
  s.blocked = false;
  s.block_lasting.reset();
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
  WINSIM_FAIL_IF_INJECTED("SendInput", 0);
  if (cbSize != static_cast<int>(sizeof(INPUT)) || pInputs == nullptr || cInputs == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  InputState& s = input();
  const uint64_t now = winsim::now_ms();
  UINT count = cInputs;
  {
    std::lock_guard lock(s.mutex);
    if (s.blocked && s.block_lasting && now >= s.blocked_until) s.blocked = false;
    if (s.blocked) {
      count = 0;
    } else if (s.block_after) {
      // The events before the block are inserted; the block takes hold at the first one it stops.
      if (*s.block_after < cInputs) {
        count = *s.block_after;
        s.block_after.reset();
        s.blocked = true;
        if (s.block_lasting) s.blocked_until = now + *s.block_lasting;
      } else {
        *s.block_after -= cInputs;
      }
    }
    if (count == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    for (UINT i = 0; i < count; ++i) {
      const INPUT& in = pInputs[i];
      if (in.type == INPUT_KEYBOARD) {
        Queued item;
        item.event.kind = winsim::InputEvent::Kind::Key;
        const bool unicode = (in.ki.dwFlags & KEYEVENTF_UNICODE) != 0;
        item.event.key.vkCode = unicode ? VK_PACKET : in.ki.wVk;
        item.event.key.scanCode = in.ki.wScan;
        item.event.key.flags = LLKHF_INJECTED | ((in.ki.dwFlags & KEYEVENTF_KEYUP) ? LLKHF_UP : 0) |
                               ((in.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) ? LLKHF_EXTENDED : 0);
        item.event.key.time = in.ki.time;
        item.event.key.dwExtraInfo = in.ki.dwExtraInfo;
        item.seq = s.next_seq++;
        s.queue.push_back(std::move(item));
      } else if (in.type == INPUT_MOUSE) {
        queue_mouse_input(s, in.mi);
      }
      // Hardware messages count as inserted and change nothing here.
    }
  }
  drain();
  return count;
}

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  WINSIM_FAIL_IF_INJECTED("SetWindowsHookExW", nullptr);
  if (idHook != WH_KEYBOARD_LL && idHook != WH_MOUSE_LL) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  if (dwThreadId != 0) {
    SetLastError(ERROR_GLOBAL_ONLY_HOOK);
    return nullptr;
  }
  // The system calls the hook through the installing thread's message queue.
  winsim::detail::ensure_message_queue();
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  const int id = s.next_hook_id++;
  HHOOK handle = reinterpret_cast<HHOOK>(static_cast<uintptr_t>(0x10000 + id * 0x10));
  s.hooks.push_back(Hook{id, idHook, lpfn, GetCurrentThreadId(), handle});
  winsim::detail::track("HHOOK", handle);
  return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  WINSIM_FAIL_IF_INJECTED("UnhookWindowsHookEx", FALSE);
  InputState& s = input();
  std::lock_guard lock(s.mutex);
  for (const Hook& hook : s.hooks) {
    if (hook.handle != nullptr && hook.handle == hhk) {
      remove_hook_locked(s, hook.id);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  winsim::detail::take_failure("CallNextHookEx");
  return call_next(nCode, wParam, lParam);
}

}  // extern "C"
