// Waits in the native tests that involve other threads: each is bounded by real time so that a hang
// fails the test instead of blocking the run, with bounds that only a hang reaches, however loaded
// the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace bounded_wait {

inline constexpr uint64_t kWaitMs = 60'000;

// Polls `done` until it holds; false after `bound_ms` of real time.
template <class F>
bool eventually(F&& done, uint64_t bound_ms = kWaitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Runs `body` on this thread and gives what it gives; ends the process with a message naming
// `what` when it has not returned within `bound_ms`. Bound one step that could hang (a round of a
// loop), not a whole loop, whose time grows with the load of the machine.
template <class F>
auto within_bound(const std::string& what, F&& body, uint64_t bound_ms = kWaitMs) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] { return done; })) {
      std::fprintf(stderr, "%s did not finish within %llu ms\n", what.c_str(), static_cast<unsigned long long>(bound_ms));
      std::abort();
    }
  });
  struct Finish {
    std::mutex& mutex;
    std::condition_variable& finished;
    bool& done;
    std::thread& guard;
    ~Finish() {
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      finished.notify_all();
      guard.join();
    }
  } finish{mutex, finished, done, guard};
  return body();
}

// The threads of this process.
inline size_t thread_count() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

}  // namespace bounded_wait
