/*
 * Keeps one process-wide clock that runs on real steady time or on a virtual millisecond count,
 * and serves the Windows time calls and timed waits from it. One mutex guards the state and one
 * condition variable announces changes to it, so a woken waiter must test its own condition again.
 * Timed virtual waits also end when the mode switches. An optional driver thread answers counted
 * sleeps by stepping virtual time, so sleeping code can run without anyone advancing the clock by
 * hand.
 */
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "winsim/control.h"
#include "winsim/windows.h"

namespace winsim {

namespace {

struct Clock {
  std::mutex mutex;
  std::condition_variable changed;
  bool virtual_mode = false;
  uint64_t virtual_ms = 0;
  uint64_t generation = 0;  // bumped when the mode changes, so virtual sleepers give up
  // Threads inside a counted virtual wait right now; `sleep_calls` in contrast only grows.
  int sleepers = 0;
  // Unix time in ms at virtual time 0, so the system time goes on from today in virtual mode.
  int64_t virtual_unix_offset_ms = 0;
  uint64_t sleep_calls = 0;  // Sleep calls begun in virtual mode
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Allocated once and never deleted, so a thread still waiting at process exit does not meet a
// destroyed mutex.
Clock& clock() {
  static Clock* c = new Clock();
  return *c;
}

uint64_t real_ms(Clock& c) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c.start).count());
}

// Virtual time starts where real time stood, so readings never go backwards when a test switches.
uint64_t now_locked(Clock& c) { return c.virtual_mode ? c.virtual_ms : real_ms(c); }

}  // namespace

void use_virtual_clock(bool on) {
  Clock& c = clock();
  std::lock_guard lock(c.mutex);
  if (c.virtual_mode == on) return;
  if (on) {
    // Real readings are cut to whole ms, so the extra 1 keeps virtual time above them: at 1500.9
    // ms earlier callers saw 1500, and virtual time starts at 1501.
    c.virtual_ms = real_ms(c) + 1;
    const int64_t unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // Chosen so that offset plus `virtual_ms` is the present Unix time; advancing the clock then
    // moves the system time by the same amount.
    c.virtual_unix_offset_ms = unix_ms - static_cast<int64_t>(c.virtual_ms);
  }
  c.virtual_mode = on;
  ++c.generation;
  c.changed.notify_all();
}

bool virtual_clock() {
  std::lock_guard lock(clock().mutex);
  return clock().virtual_mode;
}

void advance_clock(uint64_t milliseconds) {
  Clock& c = clock();
  std::lock_guard lock(c.mutex);
  if (!c.virtual_mode) return;
  c.virtual_ms += milliseconds;
  c.changed.notify_all();
}

void set_virtual_system_time(int64_t unix_ms) {
  Clock& c = clock();
  std::lock_guard lock(c.mutex);
  if (!c.virtual_mode) return;
  // Only the system time jumps. Tick counts and pending deadlines depend on `virtual_ms`, which
  // stays as it is.
  c.virtual_unix_offset_ms = unix_ms - static_cast<int64_t>(c.virtual_ms);
}

uint64_t now_ms() {
  std::lock_guard lock(clock().mutex);
  return now_locked(clock());
}

bool wait_for_sleepers(int count, uint64_t timeout_ms) {
  Clock& c = clock();
  std::unique_lock lock(c.mutex);
  // The timeout runs in real time even in virtual mode, so a test cannot hang here because nobody
  // advances the clock.
  return c.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return c.sleepers >= count; });
}

namespace detail {

void change_under_clock(const std::function<void()>& change) {
  Clock& c = clock();
  {
    // Holding the mutex during the change means a waiter cannot test its condition, miss the
    // change and then go to sleep. `change` must not call anything that locks the clock again, as
    // the mutex is not recursive.
    std::lock_guard lock(c.mutex);
    change();
  }
  c.changed.notify_all();
}

bool wait_on_clock(const std::function<bool()>& ready, uint32_t milliseconds, bool counts_as_sleeper) {
  Clock& c = clock();
  std::unique_lock lock(c.mutex);
  if (ready()) return true;
  if (milliseconds == 0) return false;
  if (milliseconds == INFINITE) {
    // Only `ready` ends this wait; passing time and a mode switch do not, and it is not counted as
    // a sleeper.
    c.changed.wait(lock, ready);
    return true;
  }
  if (!c.virtual_mode) {
    return c.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
  }
  const uint64_t until = c.virtual_ms + milliseconds;
  const uint64_t generation = c.generation;
  if (counts_as_sleeper) {
    ++c.sleepers;
    ++c.sleep_calls;
    // Wakes those who watch the counters: wait_for_sleepers, wait_for_sleep_calls and the driver
    // thread.
    c.changed.notify_all();
  }
  bool got = false;
  // `ready` is tested first, so a wait that becomes ready just as its deadline passes still
  // reports true.
  c.changed.wait(lock, [&] { return (got = ready()) || c.virtual_ms >= until || c.generation != generation; });
  if (counts_as_sleeper) {
    --c.sleepers;
    c.changed.notify_all();
  }
  return got;
}

// Takes an absolute deadline on the scale of now_ms. It does not touch the sleeper counters, so
// the driver takes no step on its account.
bool wait_on_clock_until(const std::function<bool()>& ready, uint64_t deadline_ms) {
  Clock& c = clock();
  std::unique_lock lock(c.mutex);
  const uint64_t generation = c.generation;
  for (;;) {
    if (ready()) return true;
    if (c.generation != generation) return false;
    const uint64_t now = now_locked(c);
    if (now >= deadline_ms) return false;
    if (c.virtual_mode) {
      c.changed.wait(lock);
    } else {
      c.changed.wait_for(lock, std::chrono::milliseconds(deadline_ms - now));
    }
  }
}

}  // namespace detail

uint64_t sleep_calls() {
  std::lock_guard lock(clock().mutex);
  return clock().sleep_calls;
}

bool wait_for_sleep_calls(uint64_t count, uint64_t timeout_ms) {
  Clock& c = clock();
  std::unique_lock lock(c.mutex);
  return c.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return c.sleep_calls >= count; });
}

namespace {

// The thread of drive_clock. Its fields are guarded by the clock's mutex, `thread` by drive_mutex.
struct Driver {
  std::mutex drive_mutex;  // one start or stop at a time
  std::thread thread;
  uint64_t step_ms = 0;
  bool stop = false;
};

Driver& driver() {
  static Driver* d = [] {
    auto* fresh = new Driver();
    on_reset([] { drive_clock(0); });
    return fresh;
  }();
  return *d;
}

// `seen`: the sleeps begun before the driver was asked for, which it leaves alone.
void drive(Driver& d, uint64_t seen) {
  Clock& c = clock();
  std::unique_lock lock(c.mutex);
  for (;;) {
    // One step per counted sleep, even when several begin before this thread gets the lock: with
    // `seen` 3 and `sleep_calls` 5 the loop steps twice.
    c.changed.wait(lock, [&] { return d.stop || c.sleep_calls > seen; });
    if (d.stop) return;
    ++seen;
    if (c.virtual_mode) c.virtual_ms += d.step_ms;
    c.changed.notify_all();
  }
}

}  // namespace

void drive_clock(uint64_t step_ms) {
  Driver& d = driver();
  std::lock_guard one(d.drive_mutex);
  if (d.thread.joinable()) {
    {
      std::lock_guard lock(clock().mutex);
      d.stop = true;
    }
    clock().changed.notify_all();
    // Joined without the clock's mutex, which the driver needs to wake up and see `stop`.
    d.thread.join();
  }
  if (step_ms == 0) return;
  uint64_t seen = 0;
  {
    std::lock_guard lock(clock().mutex);
    d.stop = false;
    d.step_ms = step_ms;
    // Read before the thread starts, so a sleep begun in between still gets its step.
    seen = clock().sleep_calls;
  }
  d.thread = std::thread([&d, seen] { drive(d, seen); });
}

}  // namespace winsim

extern "C" {

void WINAPI Sleep(DWORD milliseconds) {
  auto& c = winsim::clock();
  std::unique_lock lock(c.mutex);
  if (!c.virtual_mode) {
    // Sleeping with the mutex held would block every other user of the clock.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  const uint64_t until = c.virtual_ms + milliseconds;
  const uint64_t generation = c.generation;
  ++c.sleepers;
  ++c.sleep_calls;
  c.changed.notify_all();
  // Sleep(0) passes at once because the deadline is already reached, yet it has been counted, so a
  // driver still steps for it.
  c.changed.wait(lock, [&] { return c.virtual_ms >= until || c.generation != generation; });
  --c.sleepers;
}

ULONGLONG WINAPI GetTickCount64(void) { return winsim::now_ms(); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = 10'000'000;  // 100 ns ticks, as on current Windows
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  auto& c = winsim::clock();
  std::lock_guard lock(c.mutex);
  if (c.virtual_mode) {
    // One ms is 10,000 ticks of 100 ns: 1500 ms gives 15,000,000, or 1.5 s at the reported
    // frequency.
    count->QuadPart = static_cast<LONGLONG>(c.virtual_ms) * 10'000;
  } else {
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - c.start).count() / 100;
  }
  return TRUE;
}

void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time) {
  // 100 ns intervals since 1601-01-01; the Unix epoch lies 11644473600 s later.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  uint64_t ticks;
  auto& c = winsim::clock();
  std::unique_lock lock(c.mutex);
  if (c.virtual_mode) {
    ticks = kEpochDelta + static_cast<uint64_t>(c.virtual_unix_offset_ms + static_cast<int64_t>(c.virtual_ms)) * 10'000;
  } else {
    lock.unlock();
    ticks = kEpochDelta + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count() / 100);
  }
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // extern "C"
