// The hook thread's lifecycle on the simulated system: what start, restart and stop leave behind,
// loops of them back to back (a thread still starting included), both hooks in every order, a start
// while the thread runs, a stopped hook kept installed, and the off functions.
#include <algorithm>
#include <array>

#include "hook_fixture.h"

namespace hook_test {
namespace {

std::vector<std::string> describe(const std::vector<KeyboardHookEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.key_name + "|" + e.event_key + (e.pressed ? "|down" : "|up"));
  return out;
}

TEST_F(HookThreadTest, StartRunsTheHookOnItsThreadAndStopEndsBothThreads) {
  EXPECT_EQ(engine().hook_thread_id.load(), 0u);
  start_hook(HookKind::Keyboard);
  settle();
  const HookThreadStatus status = hook_thread_status();
  EXPECT_TRUE(status.hook_thread);
  EXPECT_TRUE(status.watchdog);
  EXPECT_NE(status.hook_thread_id, 0u);
  EXPECT_EQ(status.live_threads, 2);
  EXPECT_TRUE(engine().watchdog_running.load());
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 0) << "the mouse hook is not enabled";

  apply_hotkey_config(engine(), {"LeftCtrl+K"});
  EXPECT_TRUE(press("LeftCtrl", true));
  EXPECT_FALSE(press("K", true)) << "the completing key is swallowed";
  EXPECT_TRUE(press("K", false));
  EXPECT_TRUE(press("LeftCtrl", false));
  EXPECT_EQ(describe(keys->take()), (std::vector<std::string>{"LeftCtrl|LeftCtrl|down", "LeftCtrl+K|K|down",
                                                             "LeftCtrl+K|K|up", "LeftCtrl|LeftCtrl|up"}));

  stop(HookKind::Keyboard);
  EXPECT_FALSE(engine().watchdog_running.load());
  EXPECT_FALSE(hook_thread_status().hook_thread);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0) << "the ending thread removes its hook";
  EXPECT_TRUE(winsim::live_objects().empty());
  EXPECT_FALSE(winsim::has_message_queue(status.hook_thread_id));
  EXPECT_TRUE(press("K", true));
  EXPECT_TRUE(keys->take().empty());
}

TEST_F(HookThreadTest, StartStopAndRestartBackToBackLeaveNoThread) {
  for (int i = 0; i < 150 && !HasFatalFailure(); ++i) {
    within_bound("start/stop loops, round " + std::to_string(i), [&] {
      {
        // The watchdog cycles meanwhile, and may rebuild a thread that is still starting.
        ClockTicker ticker;
        // The stop usually comes while the new thread is still starting: it must be told to quit.
        start_hook(HookKind::Keyboard);
        stop_hook(HookKind::Keyboard);
        ASSERT_EQ(hook_thread_status().live_threads, 0) << "round " << i;
        start_hook(HookKind::Mouse);
        restart_hook(HookKind::Mouse);
      }
      // Not while the watchdog cycles: with the clock moved at every sleep its period is shorter
      // than a thread's start, and it could rebuild every new thread before it runs.
      if (i % 3 == 0) settle();
      ClockTicker ticker;
      restart_hook(HookKind::Mouse);
      stop_hook(HookKind::Mouse);
      ASSERT_EQ(hook_thread_status().live_threads, 0) << "round " << i;
    });
  }
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 0);
}

TEST_F(HookThreadTest, RestartRebuildsTheThreadWithEveryEnabledHook) {
  start_hook(HookKind::Keyboard);
  start_hook(HookKind::Mouse);
  settle();
  DWORD previous = hook_thread_status().hook_thread_id;
  for (int i = 0; i < 10; ++i) {
    restart_hook(i % 2 ? HookKind::Keyboard : HookKind::Mouse);
    settle();
    const DWORD id = hook_thread_status().hook_thread_id;
    EXPECT_NE(id, previous);
    EXPECT_FALSE(winsim::has_message_queue(previous)) << "the old thread has ended";
    previous = id;
    EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
    EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 1);
    EXPECT_EQ(winsim::live_objects()["HHOOK"], 2);
  }
  EXPECT_EQ(hook_thread_status().live_threads, 2) << "one hook thread and one watchdog";

  // KeyboardHook.restart forgets the held keys; MouseHook.restart keeps them.
  press("LeftCtrl", true);
  restart_hook(HookKind::Mouse);
  settle();
  press("A", true);
  press("A", false);
  restart_hook(HookKind::Keyboard);
  settle();
  press("B", true);
  EXPECT_EQ(describe(keys->take()),
            (std::vector<std::string>{"LeftCtrl|LeftCtrl|down", "LeftCtrl+A|A|down", "LeftCtrl+A|A|up", "B|B|down"}));
}

TEST_F(HookThreadTest, BothHooksStartedAndStoppedInEveryOrder) {
  enum Op { StartKeyboard, StartMouse, StopKeyboard, StopMouse };
  std::array<Op, 4> ops{StartKeyboard, StartMouse, StopKeyboard, StopMouse};
  int orders = 0;
  do {
    ++orders;
    for (Op op : ops) {
      switch (op) {
        case StartKeyboard:
          start_hook(HookKind::Keyboard);
          break;
        case StartMouse:
          start_hook(HookKind::Mouse);
          break;
        case StopKeyboard:
          stop(HookKind::Keyboard);
          break;
        case StopMouse:
          stop(HookKind::Mouse);
          break;
      }
      settle();
      const bool kb = engine().keyboard_enabled.load(), mouse = engine().mouse_enabled.load();
      const HookThreadStatus status = hook_thread_status();
      EXPECT_EQ(status.hook_thread, kb || mouse);
      EXPECT_EQ(status.watchdog, kb || mouse);
      if (kb) {
        EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
      }
      if (mouse) {
        EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 1);
      }
      if (!kb && !mouse) {
        EXPECT_EQ(status.live_threads, 0);
        EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL) + winsim::installed_hooks(WH_MOUSE_LL), 0);
      }
    }
    stop_all();
  } while (std::next_permutation(ops.begin(), ops.end()));
  EXPECT_EQ(orders, 24);
}

TEST_F(HookThreadTest, StartWhileTheThreadRunsInstallsThatHookAtOnce) {
  start_hook(HookKind::Mouse);
  settle();
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0);
  const DWORD id = hook_thread_status().hook_thread_id;
  start_hook(HookKind::Keyboard);
  settle();
  EXPECT_EQ(hook_thread_status().hook_thread_id, id) << "the same thread";
  EXPECT_EQ(posted(kHookInstallMessage), 1u);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  press("A", true);
  EXPECT_EQ(describe(keys->take()), std::vector<std::string>{"A|A|down"});
}

TEST_F(HookThreadTest, AStoppedHookStaysInstalledAndPassesEverythingWhileTheOtherRuns) {
  start_hook(HookKind::Keyboard);
  start_hook(HookKind::Mouse);
  settle();
  apply_mouse_button_config(engine(), {"LeftButton"});
  apply_hotkey_config(engine(), {"A"});
  stop(HookKind::Keyboard);
  stop(HookKind::Mouse);  // flag off: the keyboard's stop left the thread, the mouse's ends it
  EXPECT_FALSE(hook_thread_status().hook_thread);

  start_hook(HookKind::Keyboard);
  start_hook(HookKind::Mouse);
  settle();
  stop(HookKind::Mouse);
  settle();
  EXPECT_TRUE(hook_thread_status().hook_thread) << "the keyboard keeps the thread";
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 1);
  EXPECT_TRUE(click(WM_LBUTTONDOWN)) << "a disabled hook passes what it would swallow";
  EXPECT_TRUE(buttons->take().empty());
  start_hook(HookKind::Mouse);
  settle();
  EXPECT_FALSE(click(WM_LBUTTONUP));
  ASSERT_EQ(buttons->take().size(), 1u);
}

TEST_F(HookThreadTest, OffFunctionsRemoveTheHookAndKeepFlagAndThreads) {
  start_hook(HookKind::Keyboard);
  start_hook(HookKind::Mouse);
  settle();
  off_keyboard_hook();
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0);
  off_keyboard_hook();  // nothing installed: nothing happens
  EXPECT_TRUE(engine().keyboard_enabled.load());
  EXPECT_TRUE(press("A", true));
  EXPECT_TRUE(keys->take().empty());
  off_mouse_hook();
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 0);
  const HookThreadStatus status = hook_thread_status();
  EXPECT_TRUE(status.hook_thread && status.watchdog);
  EXPECT_EQ(status.live_threads, 2);
  EXPECT_TRUE(winsim::live_objects().empty()) << "both handles were released";
}

TEST_F(HookThreadTest, StartingTheOtherHookLeavesARemovedHookRemoved) {
  start_hook(HookKind::Keyboard);
  settle();
  off_keyboard_hook();
  start_hook(HookKind::Mouse);
  settle();
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 1);
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0) << "back only at a re-hook or a rebuild";
  restart_hook(HookKind::Mouse);
  settle();
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
}

TEST_F(HookThreadTest, StopAndRestartEndTheThreadWhenTheirQuitPostFailsAtFirst) {
  start_hook(HookKind::Keyboard);
  settle();
  winsim::inject_failure("PostThreadMessageW", ERROR_NOT_ENOUGH_MEMORY, 3);
  within_bound("restart with a failing quit post", [&] { restart_hook(HookKind::Keyboard); });
  settle();
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 1);
  winsim::inject_failure("PostThreadMessageW", ERROR_NOT_ENOUGH_MEMORY, 3);
  within_bound("stop with a failing quit post", [&] { stop(HookKind::Keyboard); });
  EXPECT_EQ(hook_thread_status().live_threads, 0);
}

}  // namespace
}  // namespace hook_test
