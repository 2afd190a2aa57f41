#include "windows/keyboard/hook_thread.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "module/binding.h"
#include "windows/keyboard/keyboard_proc.h"
#include "windows/keyboard/mouse_proc.h"

namespace keyboard {

namespace {

// One hook thread. The thread publishes its id once its message queue exists; whoever ends it sets
// quit_requested before reading the id, and the thread reads quit_requested after publishing, so
// one of the two always sees the other.
struct HookThreadBlock {
  std::thread thread;
  std::atomic<DWORD> id{0};
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> exited{false};  // the thread has left its main routine
};

// The two thread slots. Created on first use and never destroyed: the threads may still run while
// the process exits.
struct HookThreads {
  // Serialises start, restart and stop of the JavaScript side; the watchdog never takes it.
  std::mutex lifecycle_lock;
  // Lock order: hook_thread_lock before the hook-handle locks (the watchdog's reap).
  std::mutex hook_thread_lock;
  std::shared_ptr<HookThreadBlock> hook_thread;
  std::mutex watchdog_lock;
  std::thread watchdog;  // joinable while the slot holds one
  // The watchdog's pause between cycles: a timed wait that stopping cuts short.
  SRWLOCK pause_lock = SRWLOCK_INIT;
  CONDITION_VARIABLE pause_woken = CONDITION_VARIABLE_INIT;
  std::atomic<int> live_threads{0};
};

HookThreads& threads() {
  static HookThreads* t = new HookThreads();
  return *t;
}

std::atomic<bool>& enabled_flag(HookKind kind) {
  return kind == HookKind::Keyboard ? engine().keyboard_enabled : engine().mouse_enabled;
}

bool any_hook_enabled() { return engine().keyboard_enabled.load() || engine().mouse_enabled.load(); }

void stamp_times() {
  engine().last_input_ms.store(unix_time_ms());
  engine().last_rehook_request_ms.store(0);
}

template <class F>
std::thread spawn(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& failure) {
    binding::fatal(std::string("failed to spawn thread: ") + failure.what());
  }
}

void install_one(std::mutex& lock, HHOOK& slot, int type, HOOKPROC proc, HMODULE module, const char* failure) {
  {
    std::lock_guard guard(lock);
    if (slot != nullptr) return;
  }
  HHOOK hook = SetWindowsHookExW(type, proc, module, 0);
  if (hook == nullptr || hook == reinterpret_cast<HHOOK>(static_cast<LONG_PTR>(-1))) {
    (void)GetLastError();
    debug_log(engine(), "thread", failure);
    return;
  }
  std::lock_guard guard(lock);
  slot = hook;
}

void off_hook(std::mutex& lock, HHOOK& slot) {
  std::lock_guard guard(lock);
  HHOOK hook = std::exchange(slot, nullptr);
  if (hook != nullptr) UnhookWindowsHookEx(hook);  // a hook the system already removed fails: ignored
}

void shared_hook_thread_main(std::shared_ptr<HookThreadBlock> block) {
  HookThreads& t = threads();
  EngineState& s = engine();
  if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
    debug_log(s, "thread", "线程优先级已提升为 TIME_CRITICAL");
  else
    debug_log(s, "thread", "提升线程优先级失败。");

  MSG msg{};
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue: messages can be posted from here on
  const DWORD id = GetCurrentThreadId();
  block->id.store(id);
  s.hook_thread_id.store(id);

  if (!block->quit_requested.load()) {
    if (s.debug()) debug_log(s, "thread", "共享 hook 线程初始化, tid=" + std::to_string(id));
    HMODULE module = GetModuleHandleW(nullptr);
    install_hooks(module);
    for (;;) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == -1) {
        const DWORD error = GetLastError();
        if (s.debug()) debug_log(s, "thread", "GetMessageW error: " + std::to_string(error));
        break;
      }
      if (got == 0) break;  // WM_QUIT
      switch (msg.message) {
        case kHookPingMessage:
          break;
        case kHookRehookMessage:
          debug_log(s, "thread", "watchdog 请求重新挂钩");
          if (s.keyboard_enabled.load()) off_keyboard_hook();
          if (s.mouse_enabled.load()) off_mouse_hook();
          install_hooks(module);
          break;
        case kHookInstallMessage:
          install_hooks(module, msg.wParam);
          break;
        default:
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
          break;
      }
    }
  }

  uint32_t published = id;
  s.hook_thread_id.compare_exchange_strong(published, 0);
  off_keyboard_hook();
  off_mouse_hook();
  block->exited.store(true);
  t.live_threads.fetch_sub(1);
}

// A new hook thread's block, its thread running. Called with the slot's lock held.
std::shared_ptr<HookThreadBlock> spawn_hook_thread() {
  auto block = std::make_shared<HookThreadBlock>();
  threads().live_threads.fetch_add(1);
  block->thread = spawn([block] { shared_hook_thread_main(block); });
  return block;
}

// Takes the hook thread out of its slot, tells it to quit and waits for it. Called with the slot's
// lock held; the ending thread itself clears hook_thread_id and removes both hooks.
void end_hook_thread_locked(HookThreads& t) {
  std::shared_ptr<HookThreadBlock> block = std::move(t.hook_thread);
  if (!block) return;
  block->quit_requested.store(true);
  if (const DWORD id = block->id.load(); id != 0) {
    // A thread past its quit check ends only at WM_QUIT: a post that fails (a full queue) is tried
    // again until it goes in or the thread has ended, so the join below cannot wait forever.
    while (!PostThreadMessageW(id, WM_QUIT, 0, 0) && !block->exited.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  block->thread.join();
}

// The watchdog's rebuild: ends the hook thread and starts a new one while the watchdog is wanted and
// a hook is enabled. Never starts a watchdog.
void rebuild_hook_thread() {
  HookThreads& t = threads();
  std::lock_guard guard(t.hook_thread_lock);
  end_hook_thread_locked(t);
  if (engine().watchdog_running.load() && any_hook_enabled()) {
    stamp_times();
    t.hook_thread = spawn_hook_thread();
  }
}

// Joins and forgets a hook thread that has left its main routine.
void reap_ended_hook_thread() {
  HookThreads& t = threads();
  std::lock_guard guard(t.hook_thread_lock);
  if (!t.hook_thread || !t.hook_thread->exited.load()) return;
  std::shared_ptr<HookThreadBlock> block = std::move(t.hook_thread);
  block->thread.join();
  engine().hook_thread_id.store(0);
  off_keyboard_hook();
  off_mouse_hook();
  debug_log(engine(), "watchdog", "检测到共享 hook 线程已退出，已清理句柄");
}

// One watchdog period, or less when watchdog_running goes off meanwhile: the flag is read under the
// pause lock, and stopping clears it before it takes that lock to wake the pause, so the wake is
// never missed. Any other wake-up waits out the rest of the period.
void watchdog_pause(HookThreads& t) {
  AcquireSRWLockExclusive(&t.pause_lock);
  const ULONGLONG end = GetTickCount64() + kWatchdogPeriodMs;
  while (engine().watchdog_running.load()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    SleepConditionVariableSRW(&t.pause_woken, &t.pause_lock, static_cast<DWORD>(end - now), 0);
  }
  ReleaseSRWLockExclusive(&t.pause_lock);
}

// Called after watchdog_running was cleared.
void wake_watchdog_pause(HookThreads& t) {
  AcquireSRWLockExclusive(&t.pause_lock);
  ReleaseSRWLockExclusive(&t.pause_lock);
  WakeAllConditionVariable(&t.pause_woken);
}

void hook_watchdog_thread() {
  HookThreads& t = threads();
  EngineState& s = engine();
  debug_log(s, "watchdog", "共享 hook watchdog 已启动");
  for (;;) {
    if (!s.watchdog_running.load()) break;
    watchdog_pause(t);
    if (!s.watchdog_running.load()) break;
    if (!any_hook_enabled()) continue;

    reap_ended_hook_thread();
    const DWORD id = s.hook_thread_id.load();
    if (id == 0) {
      debug_log(s, "watchdog", "共享 hook 线程缺失，准备重建");
      rebuild_hook_thread();
      continue;
    }
    PostThreadMessageW(id, kHookPingMessage, 0, 0);  // a failure is ignored

    const uint64_t now = unix_time_ms();
    const uint64_t last_input = s.last_input_ms.load();
    const uint64_t last_request = s.last_rehook_request_ms.load();
    const uint64_t idle = last_input > now ? 0 : now - last_input;
    const uint64_t since = last_request > now ? 0 : now - last_request;
    if (idle < kRehookThresholdMs || since < kRehookThresholdMs) continue;

    const DWORD target = s.hook_thread_id.load();
    if (target != 0 && PostThreadMessageW(target, kHookRehookMessage, 0, 0)) {
      s.last_rehook_request_ms.store(now);
      if (s.debug()) debug_log(s, "watchdog", "共享 hook " + std::to_string(idle) + "ms 无输入活动，已请求重挂");
      continue;
    }
    debug_log(s, "watchdog", "请求重挂失败，准备重启共享 hook 线程");
    rebuild_hook_thread();
  }
  debug_log(s, "watchdog", "共享 hook watchdog 已退出");
  t.live_threads.fetch_sub(1);
}

}  // namespace

void install_hooks(HMODULE module, WPARAM which) {
  EngineState& s = engine();
  if ((which & kInstallKeyboard) && s.keyboard_enabled.load())
    install_one(s.keyboard_hook_lock, s.keyboard_hook_handle, WH_KEYBOARD_LL, keyboard_hook_proc, module,
                "SetWindowsHookExW(WH_KEYBOARD_LL) failed!");
  if ((which & kInstallMouse) && s.mouse_enabled.load())
    install_one(s.mouse_hook_lock, s.mouse_hook_handle, WH_MOUSE_LL, mouse_hook_proc, module,
                "SetWindowsHookExW(WH_MOUSE_LL) failed!");
}

void off_keyboard_hook() { off_hook(engine().keyboard_hook_lock, engine().keyboard_hook_handle); }
void off_mouse_hook() { off_hook(engine().mouse_hook_lock, engine().mouse_hook_handle); }

void ensure_hook_thread(WPARAM install) {
  HookThreads& t = threads();
  std::lock_guard guard(t.hook_thread_lock);
  if (t.hook_thread) {
    // A thread still starting installs the enabled hooks itself once its id is out.
    if (const DWORD id = t.hook_thread->id.load(); id != 0) PostThreadMessageW(id, kHookInstallMessage, install, 0);
    return;
  }
  t.hook_thread = spawn_hook_thread();
}

void ensure_watchdog() {
  HookThreads& t = threads();
  std::lock_guard guard(t.watchdog_lock);
  if (t.watchdog.joinable()) return;
  engine().watchdog_running.store(true);
  t.live_threads.fetch_add(1);
  t.watchdog = spawn(hook_watchdog_thread);
}

void restart_hook_thread() {
  HookThreads& t = threads();
  {
    std::lock_guard guard(t.hook_thread_lock);
    end_hook_thread_locked(t);
  }
  if (!any_hook_enabled()) return;  // a running watchdog is left running
  stamp_times();
  ensure_hook_thread();
  ensure_watchdog();
}

void stop_hook_thread_if_unused() {
  if (any_hook_enabled()) return;
  HookThreads& t = threads();
  engine().watchdog_running.store(false);
  wake_watchdog_pause(t);
  {
    std::lock_guard guard(t.hook_thread_lock);
    end_hook_thread_locked(t);
  }
  // The watchdog leaves at once from its pause, or after the cycle it is in.
  std::lock_guard guard(t.watchdog_lock);
  if (t.watchdog.joinable()) t.watchdog.join();
}

void start_hook(HookKind kind) {
  std::lock_guard guard(threads().lifecycle_lock);
  enabled_flag(kind).store(true);
  stamp_times();
  ensure_hook_thread(kind == HookKind::Keyboard ? kInstallKeyboard : kInstallMouse);
  ensure_watchdog();
}

void restart_hook(HookKind kind) {
  std::lock_guard guard(threads().lifecycle_lock);
  enabled_flag(kind).store(true);
  if (kind == HookKind::Keyboard) clear_pressed_keys(engine());
  stamp_times();
  restart_hook_thread();
}

void stop_hook(HookKind kind) {
  std::lock_guard guard(threads().lifecycle_lock);
  enabled_flag(kind).store(false);
  stop_hook_thread_if_unused();
}

HookThreadStatus hook_thread_status() {
  HookThreads& t = threads();
  HookThreadStatus status;
  {
    std::lock_guard guard(t.hook_thread_lock);
    status.hook_thread = t.hook_thread != nullptr;
    if (t.hook_thread) status.hook_thread_id = t.hook_thread->id.load();
  }
  {
    std::lock_guard guard(t.watchdog_lock);
    status.watchdog = t.watchdog.joinable();
  }
  status.live_threads = t.live_threads.load();
  return status;
}

}  // namespace keyboard
