#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bounded_wait.h"
#include "platform/utf16.h"
#include "platform/win32.h"
#include "winsim/control.h"

namespace {

using bounded_wait::kWaitMs;

class WinsimBase : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override { winsim::reset(); }
};

std::u16string format_system_message(DWORD code, DWORD* length) {
  WCHAR* buffer = nullptr;
  *length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string text = buffer ? std::u16string(reinterpret_cast<char16_t*>(buffer), *length) : u"";
  LocalFree(buffer);
  return text;
}

}  // namespace

TEST_F(WinsimBase, FormatMessageKnowsWin32CodesAlsoAsHresultsAndFailsForUnknownCodes) {
  DWORD length = 0;
  EXPECT_EQ(format_system_message(5, &length), u"Access is denied.\r\n");
  EXPECT_EQ(format_system_message(0x80070005u, &length), u"Access is denied.\r\n");
  EXPECT_EQ(format_system_message(0x80040154u, &length), u"Class not registered\r\n");
  EXPECT_EQ(format_system_message(0x12345678u, &length), u"");
  EXPECT_EQ(length, 0u);
  winsim::set_system_message(5, std::nullopt);
  EXPECT_EQ(format_system_message(5, &length), u"");
  EXPECT_TRUE(winsim::live_objects().empty()) << "every allocated message buffer was freed";
}

TEST_F(WinsimBase, InjectedFailuresSkipThenFailTheGivenNumberOfCalls) {
  winsim::inject_failure("SetThreadPriority", ERROR_ACCESS_DENIED, 2, 1);
  std::string outcomes;
  for (int i = 0; i < 4; ++i) {
    const BOOL ok = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    outcomes += ok ? 'o' : 'x';
    if (!ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  EXPECT_EQ(outcomes, "oxxo");
  EXPECT_EQ(winsim::call_count("SetThreadPriority"), 4u);
}

TEST_F(WinsimBase, VirtualClockHoldsTimeAndWakesSleepersWhenAdvanced) {
  winsim::use_virtual_clock(true);
  const ULONGLONG start = GetTickCount64();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(30'000);
    woke = true;
  });
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  winsim::advance_clock(29'999);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(GetTickCount64(), start + 29'999);
  winsim::advance_clock(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(counter.QuadPart / (frequency.QuadPart / 1000), static_cast<LONGLONG>(start + 30'000));
}

TEST_F(WinsimBase, TheClockDriverMovesTheClockByItsStepForEverySleepUntilReset) {
  winsim::use_virtual_clock(true);
  winsim::drive_clock(15);
  const ULONGLONG start = GetTickCount64();
  std::thread([] {
    for (int i = 0; i < 4; ++i) Sleep(10);
  }).join();
  EXPECT_EQ(GetTickCount64(), start + 4 * 15);
  winsim::reset();  // stops the driver
  winsim::use_virtual_clock(true);
  const ULONGLONG stopped = GetTickCount64();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(15);
    woke = true;
  });
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(GetTickCount64(), stopped);
  winsim::advance_clock(15);
  sleeper.join();
}

TEST_F(WinsimBase, ConditionVariableWaitsTimeOutOnTheClockAndEndAtAWake) {
  winsim::use_virtual_clock(true);
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE cv = CONDITION_VARIABLE_INIT;
  std::atomic<int> outcome{-1};  // -1 waiting, else the wait's result
  DWORD error = 0;
  const auto wait_once = [&] {
    AcquireSRWLockExclusive(&lock);
    const BOOL woken = SleepConditionVariableSRW(&cv, &lock, 500, 0);
    error = woken ? 0 : GetLastError();
    ReleaseSRWLockExclusive(&lock);
    outcome = woken;
  };

  std::thread timed(wait_once);
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  winsim::advance_clock(499);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(outcome.load(), -1) << "the time has not run out yet";
  winsim::advance_clock(1);
  timed.join();
  EXPECT_EQ(outcome.load(), FALSE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));

  outcome = -1;
  std::thread woken(wait_once);
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  AcquireSRWLockExclusive(&lock);
  WakeAllConditionVariable(&cv);
  ReleaseSRWLockExclusive(&lock);
  woken.join();
  EXPECT_EQ(outcome.load(), TRUE) << "a wake ends the wait with the clock standing still";
}

TEST_F(WinsimBase, ThreadIdsDifferPerThreadAndHandlesAreCountedUntilClosed) {
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());

  HANDLE h = winsim::detail::new_handle("test object", std::make_shared<int>(1));
  EXPECT_EQ(winsim::live_objects()["test object"], 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(winsim::live_objects().empty());
}

TEST(Utf16, RoundTripsAndReplacesLoneSurrogatesAndBadBytes) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\u00e9\u4e2d", "\xc3\xa9\xe4\xb8\xad"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::utf16_to_utf8(c.wide), c.utf8);
    EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.wide);
  }
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(platform::utf16_to_utf8(std::u16string_view(lone, 4)), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  EXPECT_EQ(platform::utf8_to_utf16("a\xff" "b\xe4\xb8"), u"a\uFFFDb\uFFFD");
}
