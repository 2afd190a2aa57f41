// An unbounded multi-producer, single-consumer channel between audio threads. Sending never blocks;
// the receiver sees the channel disconnected once every sender is gone and the queue is empty; a
// send is refused (the message comes back) once the receiver is gone. Channels made with one
// ChannelSignal can be waited on together (receive_either).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace audio_common {

// Wakes a receiver that waits on several channels at once.
class ChannelSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      ++sequence_;
    }
    changed_.notify_all();
  }
  uint64_t sequence() {
    std::lock_guard lock(mutex_);
    return sequence_;
  }
  // Waits until the sequence has moved past `seen` or the deadline passes.
  void wait_past(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return sequence_ != seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t sequence_ = 0;
};

enum class RecvStatus { Message, Empty, Timeout, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<ChannelSignal> signal;

  void wake() {
    ready.notify_all();
    if (signal) signal->notify();
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the message; gives it back when the receiver is gone.
  std::optional<T> send(T message) {
    if (!state_) return message;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return message;
      state_->queue.push_back(std::move(message));
    }
    state_->wake();
    return std::nullopt;
  }

  void reset() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->wake();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  RecvStatus try_receive(T& out) {
    if (!state_) return RecvStatus::Disconnected;
    std::lock_guard lock(state_->mutex);
    return take_locked(out);
  }

  template <class Rep, class Period>
  RecvStatus receive_for(T& out, std::chrono::duration<Rep, Period> timeout) {
    return receive_until(out, std::chrono::steady_clock::now() + timeout);
  }

  RecvStatus receive_until(T& out, std::chrono::steady_clock::time_point deadline) {
    if (!state_) return RecvStatus::Disconnected;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    const RecvStatus status = take_locked(out);
    return status == RecvStatus::Empty ? RecvStatus::Timeout : status;
  }

  // Waits without a deadline.
  RecvStatus receive(T& out) {
    if (!state_) return RecvStatus::Disconnected;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take_locked(out);
  }

  bool has_message() {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->queue.empty();
  }

  // Gone: later sends are refused and what is queued is dropped.
  void reset() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  ChannelSignal* signal() const { return state_ ? state_->signal.get() : nullptr; }

 private:
  RecvStatus take_locked(T& out) {
    if (!state_->queue.empty()) {
      out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return RecvStatus::Message;
    }
    return state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::shared_ptr<ChannelSignal> signal = nullptr) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->signal = std::move(signal);
  return {Sender<T>(state), Receiver<T>(state)};
}

// Which of two channels (made with one ChannelSignal) gave something.
enum class Ready { First, Second, Timeout };

// Waits on two channels together until one has a message or is disconnected, or the deadline
// passes. When both are ready, the first is taken. The status of the one taken goes to *status.
template <class A, class B>
Ready receive_either(Receiver<A>& a, A& out_a, Receiver<B>& b, B& out_b, std::chrono::steady_clock::time_point deadline,
                     RecvStatus* status) {
  ChannelSignal* signal = a.signal();
  for (;;) {
    const uint64_t seen = signal ? signal->sequence() : 0;
    RecvStatus s = a.try_receive(out_a);
    if (s != RecvStatus::Empty) {
      *status = s;
      return Ready::First;
    }
    s = b.try_receive(out_b);
    if (s != RecvStatus::Empty) {
      *status = s;
      return Ready::Second;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *status = RecvStatus::Timeout;
      return Ready::Timeout;
    }
    if (signal) {
      signal->wait_past(seen, deadline);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace audio_common
