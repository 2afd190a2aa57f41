// The watchdog on the virtual clock, one 1,000 ms period at a time: re-hook requests after 30 s
// without input and never two within 30 s, recovery of a hook the system removed silently or that
// offKeyboardHook removed, the rebuild of a hook thread that ended or cannot be asked, a stop while
// the watchdog rebuilds, and the diagnostic lines.
#include "hook_fixture.h"

namespace hook_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class WatchdogTest : public HookThreadTest {
 protected:
  // Steps `cycles` watchdog periods and returns the (1-based) cycles in which a re-hook was
  // requested; `at_cycle` runs after the step of each cycle.
  static std::vector<int> rehook_cycles(int cycles, const std::function<void(int)>& at_cycle = nullptr) {
    std::vector<int> out;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      const size_t before = posted(kHookRehookMessage);
      step();
      if (posted(kHookRehookMessage) != before) out.push_back(cycle);
      if (at_cycle) at_cycle(cycle);
    }
    return out;
  }
};

TEST_F(WatchdogTest, RehooksAfterThirtySecondsWithoutInputAndNeverTwiceWithinThirty) {
  start_hook(HookKind::Keyboard);
  settle();
  const uint64_t installs = winsim::call_count("SetWindowsHookExW");
  // A key at cycle 45 restarts the idle time: the requests come at 30, then 30 s after that key
  // (75), then 30 s after the previous request (105); never two within 30 s.
  const auto cycles = rehook_cycles(110, [](int cycle) {
    if (cycle == 45) press("A", true);
  });
  EXPECT_EQ(cycles, (std::vector<int>{30, 75, 105}));
  EXPECT_EQ(winsim::call_count("SetWindowsHookExW") - installs, 3u) << "each request re-installs the hook";
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_EQ(posted(kHookPingMessage), 110u) << "a ping every cycle";
}

TEST_F(WatchdogTest, ALastInputLaterThanTheClockCountsAsNoIdleTime) {
  start_hook(HookKind::Mouse);
  settle();
  engine().last_input_ms = unix_time_ms() + 5'000;  // the clock was set back 5 s
  EXPECT_EQ(rehook_cycles(36), std::vector<int>{35});
}

TEST_F(WatchdogTest, RecoversAHookTheSystemRemovedSilently) {
  start_hook(HookKind::Keyboard);
  settle();
  ASSERT_EQ(winsim::silently_remove_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_TRUE(press("A", true));
  EXPECT_TRUE(keys->take().empty()) << "the removed hook sees nothing";
  EXPECT_EQ(rehook_cycles(30), std::vector<int>{30});
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_TRUE(press("B", true));
  EXPECT_EQ(keys->take().size(), 1u);
}

TEST_F(WatchdogTest, OffKeyboardHookLastsUntilTheMouseHasBeenIdleForThirtySeconds) {
  start_hook(HookKind::Keyboard);
  start_hook(HookKind::Mouse);
  settle();
  off_keyboard_hook();
  // Mouse moves every 10 cycles until cycle 40 keep the watchdog from asking.
  const auto cycles = rehook_cycles(70, [](int cycle) {
    if (cycle % 10 == 0 && cycle <= 40) click(WM_MOUSEMOVE, cycle, cycle);
    if (cycle < 70) {
      EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0) << "cycle " << cycle;
    }
  });
  EXPECT_EQ(cycles, std::vector<int>{70});
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 1);
  EXPECT_TRUE(press("A", true));
  EXPECT_EQ(keys->take().size(), 1u);
  EXPECT_TRUE(buttons->take().empty()) << "moves are not reported";
}

TEST_F(WatchdogTest, RebuildsAHookThreadThatEndedAfterGetMessageWFailed) {
  apply_debug_mode(engine(), true);
  start_hook(HookKind::Keyboard);
  settle();
  const DWORD first = hook_thread_status().hook_thread_id;
  CaptureStderr();
  winsim::inject_failure("GetMessageW", ERROR_NOT_ENOUGH_MEMORY);
  step(false);  // the ping wakes the thread; its next GetMessageW fails
  // Only a thread that has ended is reaped: its id goes and its hooks go before it ends.
  ASSERT_TRUE(hook_thread_ended());
  EXPECT_EQ(engine().hook_thread_id.load(), 0u);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0);
  step();  // reaped and rebuilt in one cycle
  const std::string lines = GetCapturedStderr();
  const DWORD second = hook_thread_status().hook_thread_id;
  EXPECT_NE(second, first);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  const std::string expected[] = {
      "[thread] GetMessageW error: 8\n",
      "[watchdog] 检测到共享 hook 线程已退出，已清理句柄\n",
      "[watchdog] 共享 hook 线程缺失，准备重建\n",
      "[thread] 共享 hook 线程初始化, tid=" + std::to_string(second) + "\n",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    const size_t found = lines.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "in:\n" << lines;
    if (found != std::string::npos) at = found + line.size();
  }
}

TEST_F(WatchdogTest, RebuildsTheThreadWhenTheRehookRequestCannotBePosted) {
  apply_debug_mode(engine(), true);
  start_hook(HookKind::Keyboard);
  settle();
  const DWORD first = hook_thread_status().hook_thread_id;
  rehook_cycles(29);
  // The 30th cycle posts the ping, then the request, which fails.
  winsim::inject_failure("PostThreadMessageW", ERROR_NOT_ENOUGH_MEMORY, 1, 1);
  CaptureStderr();
  step();
  const std::string lines = GetCapturedStderr();
  EXPECT_NE(lines.find("[watchdog] 请求重挂失败，准备重启共享 hook 线程\n"), std::string::npos) << lines;
  EXPECT_NE(hook_thread_status().hook_thread_id, first);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_EQ(engine().last_rehook_request_ms.load(), 0u) << "the rebuild starts the count again";
}

TEST_F(WatchdogTest, StopWhileTheWatchdogRebuildsReturnsAndLeavesNothing) {
  for (int round = 0; round < 40 && !HasFatalFailure(); ++round) {
    within_bound("stop during rebuilds, round " + std::to_string(round), [&] {
      start_hook(HookKind::Keyboard);
      settle();
      winsim::inject_failure("GetMessageW", ERROR_NOT_ENOUGH_MEMORY);
      step(false);
      ASSERT_TRUE(hook_thread_ended()) << "round " << round;
      // The next period lets the watchdog reap and rebuild while the stop comes in.
      ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
      std::thread wake([] { winsim::advance_clock(kWatchdogPeriodMs); });
      if (round % 2) std::this_thread::yield();
      {
        ClockTicker ticker;
        stop_hook(HookKind::Keyboard);
      }
      wake.join();
      const HookThreadStatus status = hook_thread_status();
      ASSERT_FALSE(status.hook_thread || status.watchdog) << "round " << round;
      ASSERT_EQ(status.live_threads, 0) << "round " << round;
    });
  }
}

// Stopping wakes the watchdog out of its pause: it returns with the virtual clock standing still,
// where waiting out the period would never end. Stopped mid-pause after some cycles, and at once.
TEST_F(WatchdogTest, StopWakesThePauseAndReturnsWithoutTheClockMoving) {
  for (const int cycles : {3, 0}) {
    SCOPED_TRACE(testing::Message() << cycles << " cycles before the stop");
    start_hook(HookKind::Mouse);
    settle();
    for (int i = 0; i < cycles; ++i) step();
    ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs)) << "the watchdog is not in its pause";
    const uint64_t clock = winsim::now_ms();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      stop_hook(HookKind::Mouse);
      stopped = true;
    });
    const bool returned = eventually([&] { return stopped.load(); });
    // A stop that waits out the period is let go of, so that the failure does not hang the run.
    while (!stopped) {
      winsim::advance_clock(kWatchdogPeriodMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopper.join();
    EXPECT_TRUE(returned) << "stop waited for the watchdog's period";
    EXPECT_EQ(winsim::now_ms(), clock);
    EXPECT_EQ(hook_thread_status().live_threads, 0);
  }
}

TEST_F(WatchdogTest, HookThreadAndWatchdogLines) {
  apply_debug_mode(engine(), true);
  winsim::inject_failure("SetThreadPriority", ERROR_ACCESS_DENIED);
  winsim::inject_failure("SetWindowsHookExW", ERROR_ACCESS_DENIED);
  CaptureStderr();
  start_hook(HookKind::Keyboard);
  settle();
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0) << "installing failed";
  const DWORD id = hook_thread_status().hook_thread_id;
  rehook_cycles(30);  // the re-hook installs it
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  restart_hook(HookKind::Keyboard);
  settle();
  stop(HookKind::Keyboard);
  const std::string lines = GetCapturedStderr();
  // Each thread's lines in their order (the two threads' lines interleave freely).
  const std::vector<std::string> thread_lines = {
      "[thread] 提升线程优先级失败。\n",
      "[thread] 共享 hook 线程初始化, tid=" + std::to_string(id) + "\n",
      "[thread] SetWindowsHookExW(WH_KEYBOARD_LL) failed!\n",
      "[thread] watchdog 请求重新挂钩\n",
      "[thread] 线程优先级已提升为 TIME_CRITICAL\n",
  };
  const std::vector<std::string> watchdog_lines = {
      "[watchdog] 共享 hook watchdog 已启动\n",
      "[watchdog] 共享 hook 30000ms 无输入活动，已请求重挂\n",
      "[watchdog] 共享 hook watchdog 已退出\n",
  };
  for (const auto* expected : {&thread_lines, &watchdog_lines}) {
    size_t at = 0;
    for (const std::string& line : *expected) {
      const size_t found = lines.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "in:\n" << lines;
      if (found != std::string::npos) at = found + line.size();
    }
  }
}

}  // namespace
}  // namespace hook_test
