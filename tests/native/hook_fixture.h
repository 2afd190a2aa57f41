// Shared by the hook thread's tests: a clean engine and simulated system per test, listener slots
// that record events from the hook thread, the watchdog moved one period at a time on the virtual
// clock, and waits on the events themselves that give up (and fail) only when something hangs: no
// outcome depends on how long a thread takes, so a loaded machine slows the tests down rather than
// failing them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/hook_thread.h"
#include "windows/keyboard/key_names.h"
#include "winsim/control.h"
#include "winsim/control_input.h"
#include "winsim/control_messages.h"

namespace hook_test {

using namespace keyboard;

using bounded_wait::eventually;
using bounded_wait::kWaitMs;
using bounded_wait::within_bound;

template <class Event>
class Recorder : public EventSink<Event> {
 public:
  void emit(Event event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// While alive, moves the virtual clock on by one watchdog period each time a thread begins a
// timed wait on it: the watchdog cycles freely, also while a stop or a restart runs.
class ClockTicker {
 public:
  ClockTicker() {
    thread_ = std::thread([this] {
      uint64_t advanced_for = 0;  // the sleep calls begun when the clock was last moved
      while (!stop_) {
        // Blocks (briefly, to see stop_) until a wait has begun since the last move and a thread
        // is asleep; never spins while the sleeper it woke has yet to run.
        if (!winsim::wait_for_sleep_calls(advanced_for + 1, 1) || !winsim::wait_for_sleepers(1, 1)) continue;
        advanced_for = winsim::sleep_calls();
        winsim::advance_clock(kWatchdogPeriodMs);
      }
    });
  }
  ~ClockTicker() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class HookThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);
    EngineState& s = engine();
    apply_debug_mode(s, false);
    apply_hotkey_config(s, {});
    apply_ignored_key_config(s, {});
    apply_mouse_button_config(s, {});
    clear_pressed_keys(s);
    keys = std::make_shared<Recorder<KeyboardHookEvent>>();
    buttons = std::make_shared<Recorder<MouseHookEvent>>();
    s.keyboard_listener = keys;
    s.mouse_listener = buttons;
  }

  void TearDown() override {
    stop_all();
    const HookThreadStatus status = hook_thread_status();
    EXPECT_FALSE(status.hook_thread);
    EXPECT_FALSE(status.watchdog);
    EXPECT_EQ(status.live_threads, 0) << "a thread was left behind";
    EXPECT_EQ(engine().hook_thread_id.load(), 0u);
    EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL) + winsim::installed_hooks(WH_MOUSE_LL), 0);
    EngineState& s = engine();
    s.keyboard_listener.reset();
    s.mouse_listener.reset();
    apply_debug_mode(s, false);
    winsim::reset();
  }

  // Both hooks off, both threads ended.
  void stop_all() {
    within_bound("stopping both hooks", [] {
      ClockTicker ticker;
      stop_hook(HookKind::Keyboard);
      stop_hook(HookKind::Mouse);
    });
  }

  void stop(HookKind kind) {
    within_bound("stop", [kind] {
      ClockTicker ticker;
      stop_hook(kind);
    });
  }

  // The hook thread, when there is one, has published its id and handled everything posted or sent
  // to it. The thread is looked up again on every check: a watchdog that finds a thread still
  // starting (no id yet) rebuilds it, so the thread first seen may end before it is idle.
  static void settle() {
    ASSERT_TRUE(eventually([] {
      const HookThreadStatus status = hook_thread_status();
      if (!status.hook_thread) return true;
      const DWORD id = status.hook_thread_id;
      return id != 0 && engine().hook_thread_id.load() == id && winsim::wait_for_idle_message_loop(id, 0);
    })) << "the hook thread never published its id or is stuck";
  }

  // The hook thread (there is one, and the watchdog runs) has left its main routine: it has cleared
  // its id and removed its hooks, and waits in its slot for a join.
  static bool hook_thread_ended() {
    return eventually([] { return hook_thread_status().live_threads == 1; });
  }

  // One watchdog cycle: the watchdog is asleep, its period passes, it runs once and sleeps again;
  // then (unless told otherwise) the hook thread has handled what the cycle sent it.
  static void step(bool then_settle = true) {
    ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs)) << "the watchdog is not asleep";
    const uint64_t calls = winsim::sleep_calls();
    winsim::advance_clock(kWatchdogPeriodMs);
    ASSERT_TRUE(winsim::wait_for_sleep_calls(calls + 1, kWaitMs)) << "the watchdog did not sleep again";
    if (then_settle) settle();
  }

  static bool press(const char* name, bool down) {
    winsim::HardwareKey key;
    key.vk = code_of_name(name).value();
    key.down = down;
    return winsim::inject_key(key);
  }

  static bool click(WPARAM message, LONG x = 0, LONG y = 0, DWORD data = 0) {
    return winsim::inject_mouse({message, x, y, data, 0});
  }

  // The thread messages posted to the hook thread whose identifier is `message`.
  static size_t posted(UINT message) {
    size_t count = 0;
    for (const auto& m : winsim::posted_messages()) count += m.message == message;
    return count;
  }

  std::shared_ptr<Recorder<KeyboardHookEvent>> keys;
  std::shared_ptr<Recorder<MouseHookEvent>> buttons;
};

}  // namespace hook_test
