// winsim's events and waits, on the real and the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bounded_wait.h"
#include "platform/win32.h"
#include "winsim/control.h"

namespace {

using namespace std::chrono_literals;

using bounded_wait::kWaitMs;

// Checks what a wait returns and what it does to the event it waited on, then repeats timed waits
// on a clock that moves only when told to. Zero timeouts turn most waits into plain state queries.
// The reset around each test also drops an injected failure or virtual clock left by the one
// before.
class WinsimSync : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override { winsim::reset(); }
};

TEST_F(WinsimSync, AutoAndManualResetEvents) {
  HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // the wait reset it
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // Any: the lowest index signalled; all: only when every one is.
  HANDLE both[2] = {automatic, manual};
  SetEvent(manual);
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  // The first wait took index 0 and reset only the automatic event, so the manual one at index 1
  // is next.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // A failed wait for all takes nothing: the manual event is still set for the next one.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);

  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_EQ(winsim::live_objects().count("Event"), 0u);
}

TEST_F(WinsimSync, Failures) {
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The handle is valid; the count of zero alone is refused.
  EXPECT_EQ(WaitForMultipleObjects(0, &e, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);  // closed
  winsim::inject_failure("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(WinsimSync, TimedWaitsFollowTheVirtualClock) {
  winsim::use_virtual_clock(true);
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A marker that none of these waits returns: while it is there, the waiter is still waiting.
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 50); });
  // The waiter must be asleep before the clock moves. Otherwise its 50 ms could start after the
  // advance, and 49 + 1 would not reach the end.
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  std::this_thread::sleep_for(60ms);  // real time passes, virtual time does not
  EXPECT_EQ(result.load(), 0xDEADu);
  winsim::advance_clock(49);
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(result.load(), 0xDEADu);
  winsim::advance_clock(1);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);

  std::thread signalled([&] { result = WaitForSingleObject(e, 50); });
  ASSERT_TRUE(winsim::wait_for_sleepers(1, kWaitMs));
  // The clock stands still here, so only the event can end this wait.
  SetEvent(e);
  signalled.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(e);
}

}  // namespace
