// winsim's thread message queues and low-level hooks: queues made on first use, posting to a thread
// without one, GetMessageW's failure, hooks called only on their installing thread inside its
// message loop, newest first, a swallowing hook hiding the event from older ones, silent removal,
// a thread's hooks going with it, mouse input from SendInput, and input blocked part way through
// SendInput.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_input.h"
#include "winsim/control_messages.h"

namespace {

// Runs real threads against winsim's simulated queues and hooks, and compares what the hook
// procedures saw with what the system then received. LoopThread supplies a thread that waits for
// messages and may own a hook; the hook procedures append to g_calls or g_mouse, and events come
// from press, inject_mouse or SendInput. After an event, received_input and key_state show whether
// it got past the hooks. winsim's state is shared by the whole process, so it is reset around each
// test, while the two recorders are globals of this file that the tests clear themselves.
class WinsimMessages : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override { winsim::reset(); }
};

// A thread with a message loop and, optionally, one hook; ends on WM_QUIT.
class LoopThread {
 public:
  // Returns only once the new thread has published its id and is idle in its message loop. From
  // then on id() and hook() are fixed, and an event injected by the test finds a thread ready to
  // run the hook.
  explicit LoopThread(int hook_type = 0, HOOKPROC proc = nullptr) {
    thread_ = std::thread([this, hook_type, proc] {
      MSG msg;
      // Peeking makes the thread's queue, so the WM_QUIT that the destructor posts has somewhere
      // to go.
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      // Must run on this thread, because a low-level hook is called on the thread that installed
      // it. Type 0 means no hook.
      if (hook_type != 0) hook_ = SetWindowsHookExW(hook_type, proc, nullptr, 0);
      // Stored last on purpose: hook_ is a plain pointer, and the constructor takes a nonzero id
      // as the sign that it has been written.
      id_ = GetCurrentThreadId();
      // The body stays empty because the hook is called from inside GetMessageW. Both 0 (WM_QUIT)
      // and -1 (failure) end the loop.
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      }
    });
    while (id_.load() == 0 || !winsim::wait_for_idle_message_loop(id_, 10)) std::this_thread::yield();
  }
  // Does not remove the hook: it goes when the thread ends, which
  // AThreadsHooksGoWithItAndAHookThatIsNotServedIsSkipped relies on. Without the WM_QUIT the join
  // would wait forever.
  ~LoopThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DWORD id() const { return id_; }
  HHOOK hook() const { return hook_; }

 private:
  std::atomic<DWORD> id_{0};
  HHOOK hook_ = nullptr;
  std::thread thread_;
};

// Hook calls in the order they were made. The lock is there because hooks add from their own
// threads; tests read the list after press has returned, when the hooks it reached have answered.
struct Calls {
  std::mutex mutex;
  std::vector<std::pair<char, DWORD>> list;  // (which hook, thread id)
  void add(char which) {
    std::lock_guard lock(mutex);
    list.emplace_back(which, GetCurrentThreadId());
  }
};
Calls g_calls;

// True when the key got past the hooks, false when one of them swallowed it.
bool press(DWORD vk, bool down) {
  winsim::HardwareKey key;
  key.vk = vk;
  key.down = down;
  return winsim::inject_key(key);
}

// Records before handing on, so its 'p' comes ahead of whatever the older hooks add from within
// CallNextHookEx.
LRESULT CALLBACK passing_hook(int code, WPARAM w, LPARAM l) {
  g_calls.add('p');
  return CallNextHookEx(nullptr, code, w, l);
}
// A nonzero result without CallNextHookEx ends the chain: older hooks are not called and the key
// does not register.
LRESULT CALLBACK swallowing_hook(int, WPARAM, LPARAM) {
  g_calls.add('s');
  return 1;
}
LRESULT CALLBACK old_hook(int code, WPARAM w, LPARAM l) {
  g_calls.add('o');
  return CallNextHookEx(nullptr, code, w, l);
}

// The flag `made` works in both directions: the test sets it to let the thread make its queue, and
// the thread clears it once the queue exists. That fixes the first post before the queue and the
// later ones after it.
TEST_F(WinsimMessages, QueuesArePerThreadAndMadeOnFirstUse) {
  std::atomic<DWORD> id{0};
  std::atomic<bool> made{false};
  std::vector<UINT> got;
  int quit_result = -2, failed_result = -2;
  DWORD failed_error = 0;
  std::thread t([&] {
    id = GetCurrentThreadId();
    while (!made) std::this_thread::yield();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // makes the queue
    made = false;
    int result;
    while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) got.push_back(msg.message);
    quit_result = result;
    // The queue is empty by now, so only the injected failure makes this call return instead of
    // waiting.
    failed_result = GetMessageW(&msg, nullptr, 0, 0);
    failed_error = GetLastError();
  });
  while (id == 0) std::this_thread::yield();
  winsim::inject_failure("GetMessageW", ERROR_NOT_ENOUGH_MEMORY, 1, 3);  // the fourth call fails
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(id, WM_APP + 1, 0, 0)) << "no queue yet";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  EXPECT_FALSE(winsim::has_message_queue(id));
  made = true;
  while (made) std::this_thread::yield();
  EXPECT_TRUE(winsim::has_message_queue(id));
  EXPECT_TRUE(PostThreadMessageW(id, WM_APP + 1, 7, 8));
  EXPECT_TRUE(PostThreadMessageW(id, WM_APP + 2, 0, 0));
  EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
  t.join();
  EXPECT_EQ(got, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
  EXPECT_EQ(quit_result, 0) << "WM_QUIT";
  EXPECT_EQ(failed_result, -1) << "GetMessageW's injected failure";
  EXPECT_EQ(failed_error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(winsim::has_message_queue(id)) << "the queue goes with its thread";
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(id, WM_APP + 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  // Five posts were tried, but the two refused ones, before the queue existed and after its thread
  // ended, are not recorded.
  const auto posted = winsim::posted_messages();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].thread_id, id.load());
  EXPECT_EQ(posted[0].wparam, 7u);
  EXPECT_EQ(posted[0].lparam, 8);
}

TEST_F(WinsimMessages, HooksRunOnTheirThreadNewestFirstAndASwallowHidesTheEvent) {
  g_calls.list.clear();
  winsim::add_test_hook(WH_KEYBOARD_LL, old_hook);
  LoopThread older(WH_KEYBOARD_LL, passing_hook);
  LoopThread newer(WH_KEYBOARD_LL, swallowing_hook);
  // Three hooks are chained, yet the count is 2: the one from add_test_hook is left out.
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 2);
  EXPECT_EQ(winsim::installed_hooks(WH_MOUSE_LL), 0);

  EXPECT_FALSE(press(0x41, true));
  EXPECT_EQ(g_calls.list, (std::vector<std::pair<char, DWORD>>{{'s', newer.id()}}));
  EXPECT_TRUE(winsim::received_input().empty());
  EXPECT_FALSE(winsim::key_state(0x41));

  g_calls.list.clear();
  ASSERT_TRUE(UnhookWindowsHookEx(newer.hook()));
  EXPECT_FALSE(UnhookWindowsHookEx(newer.hook()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  EXPECT_TRUE(press(0x41, true));
  // The test hook runs on the thread whose hook handed the event on.
  EXPECT_EQ(g_calls.list, (std::vector<std::pair<char, DWORD>>{{'p', older.id()}, {'o', older.id()}}));
  EXPECT_TRUE(winsim::key_state(0x41));

  // Removed without telling the thread: never called again, and its handle is invalid.
  g_calls.list.clear();
  EXPECT_EQ(winsim::silently_remove_hooks(WH_KEYBOARD_LL), 1);
  EXPECT_TRUE(press(0x41, false));
  // With no thread's hook left to hand the event on, the test hook runs on the injecting thread.
  EXPECT_EQ(g_calls.list, (std::vector<std::pair<char, DWORD>>{{'o', GetCurrentThreadId()}}));
  EXPECT_FALSE(UnhookWindowsHookEx(older.hook()));
  EXPECT_TRUE(winsim::live_objects().empty());
}

TEST_F(WinsimMessages, AThreadsHooksGoWithItAndAHookThatIsNotServedIsSkipped) {
  g_calls.list.clear();
  { LoopThread gone(WH_KEYBOARD_LL, swallowing_hook); }
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0);
  EXPECT_TRUE(press(0x42, true));
  EXPECT_TRUE(g_calls.list.empty());

  // A thread that installs a hook and never waits for messages: the call is given up and the hook
  // removed, as the system does to a hook that answers too late.
  winsim::set_hook_timeout(20);
  std::atomic<bool> release{false};
  std::atomic<bool> installed{false};
  // Spins without calling GetMessageW, so its hook can never be run, and stays alive so that the
  // hook is not removed by the thread's end instead.
  std::thread stuck([&] {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, swallowing_hook, nullptr, 0);
    installed = hook != nullptr;
    while (!release) std::this_thread::yield();
  });
  while (!installed) std::this_thread::yield();
  // Passes although the hook would swallow it: a hook that gives no answer within the 20 ms cannot
  // hold the key back.
  EXPECT_TRUE(press(0x42, false));
  EXPECT_EQ(winsim::installed_hooks(WH_KEYBOARD_LL), 0);
  release = true;
  stuck.join();
  EXPECT_TRUE(g_calls.list.empty());

  // Each row breaks one rule: a hook type that is refused, a missing procedure, and a low-level
  // hook asked for on a single thread.
  const struct {
    int type;
    HOOKPROC proc;
    DWORD thread;
    DWORD error;
  } refused[] = {
      {2 /* WH_KEYBOARD */, passing_hook, 0, ERROR_INVALID_HOOK_FILTER},
      {WH_MOUSE_LL, nullptr, 0, ERROR_INVALID_FILTER_PROC},
      {WH_KEYBOARD_LL, passing_hook, GetCurrentThreadId(), ERROR_GLOBAL_ONLY_HOOK},
  };
  for (const auto& r : refused) {
    SetLastError(0);
    EXPECT_EQ(SetWindowsHookExW(r.type, r.proc, nullptr, r.thread), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
}

// The defaulted comparison covers all six fields, so a wrong flag or extra value fails a test just
// as a wrong position does.
struct MouseSeen {
  WPARAM message;
  LONG x, y;
  DWORD data, flags;
  ULONG_PTR extra;
  bool operator==(const MouseSeen&) const = default;
};
std::mutex g_mouse_mutex;
std::vector<MouseSeen> g_mouse;

// Records first and decides afterwards, so a swallowed right button press still shows up in
// g_mouse.
LRESULT CALLBACK mouse_recorder(int code, WPARAM w, LPARAM l) {
  const auto* r = reinterpret_cast<const MSLLHOOKSTRUCT*>(l);
  {
    std::lock_guard lock(g_mouse_mutex);
    g_mouse.push_back({w, r->pt.x, r->pt.y, r->mouseData, r->flags, r->dwExtraInfo});
  }
  return w == WM_RBUTTONDOWN ? 1 : CallNextHookEx(nullptr, code, w, l);
}

TEST_F(WinsimMessages, MouseInputReachesTheMouseHooks) {
  g_mouse.clear();
  LoopThread thread(WH_MOUSE_LL, mouse_recorder);
  winsim::set_cursor_pos(100, 200);
  INPUT inputs[3] = {};
  inputs[0].type = INPUT_MOUSE;
  // One INPUT with three flags gives three hook calls, the move first, so both button events carry
  // the moved position: 100 - 30 = 70 and 200 + 5 = 205.
  inputs[0].mi = {-30, 5, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 9};
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi = {0, 0, XBUTTON1, MOUSEEVENTF_XDOWN, 0, 0};
  inputs[2].type = INPUT_MOUSE;
  // Absolute coordinates run from 0 to 65535 over the screen, so 32768 is the middle (960) and
  // 65535 the last row (1079). The wheel delta travels in the high word: -120 is 0xFF88 in 16
  // bits, hence 0xFF880000.
  inputs[2].mi = {32768, 65535, static_cast<DWORD>(-120), MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_WHEEL |
                                                             MOUSEEVENTF_RIGHTDOWN, 0, 0};
  ASSERT_EQ(SendInput(3, inputs, sizeof(INPUT)), 3u);
  const DWORD injected = LLMHF_INJECTED;
  EXPECT_EQ(g_mouse, (std::vector<MouseSeen>{
                         {WM_MOUSEMOVE, 70, 205, 0, injected, 9},
                         {WM_LBUTTONDOWN, 70, 205, 0, injected, 9},
                         {WM_LBUTTONUP, 70, 205, 0, injected, 9},
                         {WM_XBUTTONDOWN, 70, 205, 0x10000, injected, 0},
                         {WM_MOUSEMOVE, 960, 1079, 0, injected, 0},
                         {WM_RBUTTONDOWN, 960, 1079, 0, injected, 0},
                         {WM_MOUSEWHEEL, 960, 1079, 0xFF880000u, injected, 0},
                     }));
  EXPECT_TRUE(winsim::key_state(VK_XBUTTON1));
  EXPECT_FALSE(winsim::key_state(VK_RBUTTON)) << "the hook swallowed the right button";
  // Seven events reached the hook, less the swallowed right button press.
  EXPECT_EQ(winsim::received_input().size(), 6u);

  // A physical message carries its own position; passed, it moves the cursor there.
  g_mouse.clear();
  EXPECT_TRUE(winsim::inject_mouse({WM_XBUTTONUP, -5, 12, 0x20000, 0}));
  EXPECT_EQ(g_mouse, (std::vector<MouseSeen>{{WM_XBUTTONUP, -5, 12, 0x20000, 0, 0}}));
  EXPECT_EQ(winsim::cursor_pos().x, -5);
  EXPECT_FALSE(winsim::inject_mouse({WM_RBUTTONDOWN, 1, 1, 0, 0}));
}

// Does without the fixture, so it resets winsim at both ends. The virtual clock lets the 30 ms
// block be stepped to its exact end.
TEST(WinsimInputBlock, ABlockPartWayStopsTheRestOfTheCallAndEveryCallAfterItUntilItEnds) {
  winsim::reset();
  winsim::use_virtual_clock(true);
  INPUT keys[4] = {};
  for (INPUT& key : keys) key.type = INPUT_KEYBOARD;
  keys[0].ki.wVk = 'A';
  keys[1].ki.wVk = 'B';
  keys[2].ki.wVk = 'B';
  keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
  keys[3].ki.wVk = 'A';
  keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
  // Clears the last error first, so that a code left by an earlier call cannot pass for this
  // refusal.
  auto blocked = [&](UINT count) {
    SetLastError(NO_ERROR);
    return SendInput(count, keys, sizeof(INPUT)) == 0 && GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED);
  };

  // Lets one call of 1 through, then stops the second call after its first event.
  winsim::block_input_after(2, 30);
  EXPECT_EQ(SendInput(1, keys, sizeof(INPUT)), 1u);
  SetLastError(NO_ERROR);
  EXPECT_EQ(SendInput(4, keys, sizeof(INPUT)), 1u);
  // A call that got at least one event in leaves the last error alone; only one that got nothing
  // in reports ERROR_ACCESS_DENIED.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(winsim::received_input().size(), 2u);
  EXPECT_TRUE(winsim::key_state('A'));  // what went in stays in
  EXPECT_TRUE(blocked(1));
  winsim::advance_clock(29);
  EXPECT_TRUE(blocked(4));
  winsim::advance_clock(1);
  EXPECT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  EXPECT_EQ(winsim::received_input().size(), 6u);

  // 0 ms: only the rest of that call is stopped. None: until lifted.
  winsim::block_input_after(0, 0);
  EXPECT_TRUE(blocked(4));
  EXPECT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  winsim::block_input_after(3);
  // Lets in A down, B down and B up but stops A's release, so A stays down until keys[3] is sent
  // alone after the block is lifted.
  EXPECT_EQ(SendInput(4, keys, sizeof(INPUT)), 3u);
  winsim::advance_clock(3'600'000);
  EXPECT_TRUE(blocked(1));
  winsim::unblock_input();
  EXPECT_EQ(SendInput(1, &keys[3], sizeof(INPUT)), 1u);
  EXPECT_FALSE(winsim::key_state('A'));
  winsim::reset();
}

}  // namespace
