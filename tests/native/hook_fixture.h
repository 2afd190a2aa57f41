// Shared by the hook thread's tests: a clean engine and simulated system per test, listener slots
// that record events from the hook thread, the watchdog moved one period at a time on the virtual
// clock, and waits that give up (and fail) instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/hook_thread.h"
#include "windows/keyboard/key_names.h"
#include "winsim/control.h"
#include "winsim/control_input.h"
#include "winsim/control_messages.h"

namespace hook_test {

using namespace keyboard;

constexpr uint64_t kWaitMs = 20'000;  // the bound of every wait: reached only when something hangs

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

// Polls `done` until it holds; false after `bound_ms` of real time.
inline bool eventually(const std::function<bool()>& done, uint64_t bound_ms = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Runs `body` and ends the process with a message when it has not returned within `bound_ms`, so
// that a lifecycle that hangs fails instead of blocking the run.
inline void within_bound(const char* what, const std::function<void()>& body, uint64_t bound_ms = 60'000) {
  std::atomic<bool> done{false};
  std::thread guard([&] {
    if (!eventually([&] { return done.load(); }, bound_ms)) {
      std::fprintf(stderr, "%s did not finish within %llu ms\n", what, static_cast<unsigned long long>(bound_ms));
      std::abort();
    }
  });
  body();
  done = true;
  guard.join();
}

// While alive, moves the virtual clock on by one watchdog period each time a thread begins a
// Sleep: the watchdog cycles freely, and stopping (which waits for its current sleep) returns.
class ClockTicker {
 public:
  ClockTicker() {
    thread_ = std::thread([this] {
      uint64_t advanced_for = ~uint64_t{0};  // the Sleep call the clock was last moved for
      while (!stop_) {
        if (!winsim::wait_for_sleepers(1, 1)) continue;
        const uint64_t calls = winsim::sleep_calls();
        if (calls == advanced_for) {  // that sleeper has not woken yet
          std::this_thread::yield();
          continue;
        }
        advanced_for = calls;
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

  // The hook thread, when there is one, has handled everything posted or sent to it.
  static void settle() {
    DWORD id = 0;
    ASSERT_TRUE(eventually([&] {
      const HookThreadStatus status = hook_thread_status();
      id = status.hook_thread_id;
      return !status.hook_thread || (id != 0 && engine().hook_thread_id.load() == id);
    })) << "the hook thread never published its id";
    if (id != 0) {
      ASSERT_TRUE(winsim::wait_for_idle_message_loop(id, kWaitMs)) << "the hook thread is stuck";
    }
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
