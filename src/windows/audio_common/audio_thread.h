// Threads of the audio subsystems: one way to start them, and a guard around each body so that no
// exception leaves a thread. A body that throws ends in a fault, which the join reports as the
// thread's result in place of a value.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace audio_common {

// What joining a thread gives: the body's value, or the fault that ended it.
template <class R>
struct ThreadOutcome {
  std::optional<R> value;  // absent when the body faulted
  std::string fault;       // the fault's message
  bool faulted() const { return !value.has_value(); }
};

// The text of the exception in flight.
std::string describe_current_exception();

// Ends the process: the system refused a thread ("failed to spawn thread: <reason>").
[[noreturn]] void fail_spawn(const std::system_error& failure);

template <class R>
class AudioThread {
 public:
  AudioThread() = default;
  AudioThread(std::thread thread, std::shared_ptr<ThreadOutcome<R>> outcome)
      : thread_(std::move(thread)), outcome_(std::move(outcome)) {}
  AudioThread(AudioThread&&) noexcept = default;
  AudioThread& operator=(AudioThread&& other) noexcept {
    if (this != &other) {
      detach();
      thread_ = std::move(other.thread_);
      outcome_ = std::move(other.outcome_);
    }
    return *this;
  }
  // A handle dropped without a join lets its thread run on (it owns what it needs).
  ~AudioThread() { detach(); }

  bool joinable() const { return thread_.joinable(); }

  ThreadOutcome<R> join() {
    if (!thread_.joinable()) return {std::nullopt, "thread already joined"};
    thread_.join();
    ThreadOutcome<R> outcome = std::move(*outcome_);
    outcome_.reset();
    return outcome;
  }

  void detach() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
  std::shared_ptr<ThreadOutcome<R>> outcome_;
};

// Runs body() on a new thread. A body that returns nothing gives std::monostate.
template <class F>
auto spawn_audio_thread(F body) {
  using Raw = std::invoke_result_t<F&>;
  using R = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
  auto outcome = std::make_shared<ThreadOutcome<R>>();
  auto run = [outcome, body = std::move(body)]() mutable noexcept {
    try {
      if constexpr (std::is_void_v<Raw>) {
        body();
        outcome->value.emplace();
      } else {
        outcome->value.emplace(body());
      }
    } catch (...) {
      outcome->value.reset();
      outcome->fault = describe_current_exception();
    }
  };
  try {
    return AudioThread<R>(std::thread(std::move(run)), outcome);
  } catch (const std::system_error& failure) {
    fail_spawn(failure);
  }
}

}  // namespace audio_common
