// Task runtime behind the module's promise-returning calls.
//
// A call spawns a body task on the worker pool. The body hands the operating-system work to the
// blocking pool as one job and continues when that job ends; a watcher attached to the body reacts
// when it ends in a fault. Nothing here knows Node-API.
//
// Faults are raised by throwing: FixedFault for a fixed text, any other exception otherwise. A task
// whose function throws ends Panicked; a task that never ran because the runtime shut down ends
// Cancelled. Worker threads never wait for other tasks: continuations are on_complete callbacks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace taskrt {

// A fault with a fixed text. Holds the pointer only, so the text must outlive the fault (a literal).
class FixedFault : public std::exception {
 public:
  explicit FixedFault(const char* text) noexcept : text_(text != nullptr ? text : "") {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

[[noreturn]] void raise_fixed_fault(const char* text);

// Why a task or job did not produce its value.
struct JoinError {
  enum class Kind { Panicked, Cancelled };

  Kind kind = Kind::Panicked;
  uint64_t task_id = 0;
  std::optional<std::string> message;  // the fault's what() when it had one
  bool fixed_text = false;             // the fault was a FixedFault (or a fixed runtime text)

  bool is_cancelled() const noexcept { return kind == Kind::Cancelled; }
  bool is_panic() const noexcept { return kind == Kind::Panicked; }

  // "task 7 was cancelled" | "task 7 panicked" | "task 7 panicked with message \"boom\""
  std::string describe() const;

  static JoinError cancelled(uint64_t task_id);
  // Panicked, with the message and fixed_text taken from the exception `fault` holds.
  static JoinError from_exception(uint64_t task_id, std::exception_ptr fault);
};

// The outcome of a task: its value (std::monostate for void tasks) or a JoinError.
template <class T>
class JoinResult {
 public:
  static JoinResult success(T value) {
    return JoinResult(std::in_place_index<0>, std::move(value));
  }
  static JoinResult failure(JoinError error) {
    return JoinResult(std::in_place_index<1>, std::move(error));
  }

  bool is_ok() const noexcept { return outcome_.index() == 0; }
  explicit operator bool() const noexcept { return is_ok(); }

  // value() throws std::bad_variant_access on a failed result, error() on a successful one.
  T& value() & { return std::get<0>(outcome_); }
  const T& value() const& { return std::get<0>(outcome_); }
  T&& value() && { return std::get<0>(std::move(outcome_)); }
  const JoinError& error() const { return std::get<1>(outcome_); }

 private:
  template <std::size_t I, class V>
  JoinResult(std::in_place_index_t<I> tag, V&& v) : outcome_(tag, std::forward<V>(v)) {}

  std::variant<T, JoinError> outcome_;
};

class Runtime;
template <class T>
class JoinHandle;
template <class T>
class Completer;

namespace detail {

uint64_t next_task_id() noexcept;

// Shared state of one task: the outcome once it is known, and the callbacks waiting for it.
template <class T>
class TaskState {
  static_assert(std::is_copy_constructible_v<T>,
                "every handle and callback receives its own copy of a task's value");

 public:
  using Callback = std::function<void(JoinResult<T>)>;

  TaskState() : id_(next_task_id()) {}
  TaskState(const TaskState&) = delete;
  TaskState& operator=(const TaskState&) = delete;

  uint64_t id() const noexcept { return id_; }

  // Sets the outcome unless one is already set, then runs the waiting callbacks on this thread.
  // Returns whether this call set it.
  bool finish(JoinResult<T> outcome) {
    std::vector<Callback> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (outcome_.has_value()) return false;
      outcome_.emplace(std::move(outcome));
      waiting.swap(callbacks_);
    }
    done_.notify_all();
    // The outcome never changes once set, so it is read without the lock from here on.
    for (Callback& callback : waiting) deliver(callback);
    return true;
  }

  void on_complete(Callback callback) {
    if (!callback) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!outcome_.has_value()) {
        callbacks_.push_back(std::move(callback));
        return;
      }
    }
    deliver(callback);
  }

  JoinResult<T> wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
  }

  bool is_finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_.has_value();
  }

 private:
  // A callback that throws must not take down the thread that finished the task; its fault has
  // nowhere to go, so it is dropped.
  void deliver(Callback& callback) noexcept {
    try {
      callback(*outcome_);
    } catch (...) {
    }
  }

  const uint64_t id_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<JoinResult<T>> outcome_;
  std::vector<Callback> callbacks_;
};

// A queued unit of work. Exactly one of run() and cancel() is called, then the object is destroyed.
class Work {
 public:
  virtual ~Work() = default;
  virtual void run() noexcept = 0;
  virtual void cancel() noexcept = 0;
};

class Core;
enum class Pool { Worker, Blocking };
// Queues `work` on the pool, or cancels it at once when the runtime has shut down.
void submit(const std::shared_ptr<Core>& core, Pool pool, std::unique_ptr<Work> work);

template <class F, class... Args>
using value_of_t = std::conditional_t<std::is_void_v<std::invoke_result_t<F, Args...>>,
                                      std::monostate,
                                      std::remove_cvref_t<std::invoke_result_t<F, Args...>>>;

template <class R, class F, class... Args>
R call_for_value(F&& f, Args&&... args) {
  if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
    std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
    return R{};
  } else {
    return std::invoke(std::forward<F>(f), std::forward<Args>(args)...);
  }
}

// Runs f() and ends the task with its value, or Panicked when it throws.
template <class T, class F>
class CallWork final : public Work {
 public:
  CallWork(std::shared_ptr<TaskState<T>> state, F f)
      : state_(std::move(state)), f_(std::move(f)) {}

  void run() noexcept override {
    std::optional<JoinResult<T>> outcome;
    try {
      outcome.emplace(JoinResult<T>::success(call_for_value<T>(std::move(f_))));
    } catch (...) {
      outcome.emplace(
          JoinResult<T>::failure(JoinError::from_exception(state_->id(), std::current_exception())));
    }
    state_->finish(std::move(*outcome));
  }

  void cancel() noexcept override {
    state_->finish(JoinResult<T>::failure(JoinError::cancelled(state_->id())));
  }

 private:
  std::shared_ptr<TaskState<T>> state_;
  F f_;
};

// Shared by the copies of one Completer; when the last copy goes unused the task ends Panicked.
template <class T>
class CompletionLink {
 public:
  explicit CompletionLink(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}
  CompletionLink(const CompletionLink&) = delete;
  CompletionLink& operator=(const CompletionLink&) = delete;
  ~CompletionLink() {
    JoinError dropped;
    dropped.task_id = state_->id();
    dropped.message = "completer dropped";
    dropped.fixed_text = true;
    state_->finish(JoinResult<T>::failure(std::move(dropped)));
  }

  TaskState<T>& state() const noexcept { return *state_; }

 private:
  std::shared_ptr<TaskState<T>> state_;
};

template <class T, class F>
class AsyncWork;

}  // namespace detail

// Ends a spawn_async task. Copyable; the first complete() or fault() on any copy ends the task and
// later ones do nothing (they return false). Usable from any thread.
template <class T>
class Completer {
 public:
  uint64_t id() const noexcept { return link_->state().id(); }

  bool complete(T value) const {
    return link_->state().finish(JoinResult<T>::success(std::move(value)));
  }
  // Ends the task Panicked, described by the exception `error` holds.
  bool fault(std::exception_ptr error) const {
    return link_->state().finish(
        JoinResult<T>::failure(JoinError::from_exception(id(), std::move(error))));
  }
  bool is_done() const { return link_->state().is_finished(); }

 private:
  template <class, class>
  friend class detail::AsyncWork;
  explicit Completer(std::shared_ptr<detail::CompletionLink<T>> link) : link_(std::move(link)) {}

  std::shared_ptr<detail::CompletionLink<T>> link_;
};

namespace detail {

// Runs f(Completer<T>); the task ends when the completer is used, not when f returns.
template <class T, class F>
class AsyncWork final : public Work {
 public:
  AsyncWork(std::shared_ptr<TaskState<T>> state, F f)
      : state_(std::move(state)), f_(std::move(f)) {}

  void run() noexcept override {
    // `own` outlives f's parameter, so a throw from f is reported as itself rather than as a
    // dropped completer.
    Completer<T> own(std::make_shared<CompletionLink<T>>(state_));
    std::exception_ptr thrown;
    try {
      std::invoke(std::move(f_), own);
    } catch (...) {
      thrown = std::current_exception();
    }
    if (thrown) own.fault(std::move(thrown));
  }

  void cancel() noexcept override {
    state_->finish(JoinResult<T>::failure(JoinError::cancelled(state_->id())));
  }

 private:
  std::shared_ptr<TaskState<T>> state_;
  F f_;
};

}  // namespace detail

// Handle to a spawned task or job. Copies refer to the same task; dropping every handle does not
// cancel the task.
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;

  bool valid() const noexcept { return state_ != nullptr; }
  uint64_t id() const { return state_->id(); }
  bool is_finished() const { return state_->is_finished(); }

  // Blocks the caller until the task ends. Not for use on a worker thread.
  JoinResult<T> join() const { return state_->wait(); }

  // `callback` runs exactly once with the outcome: on the thread that ends the task, or at once on
  // this thread when the task has already ended.
  void on_complete(std::function<void(JoinResult<T>)> callback) const {
    state_->on_complete(std::move(callback));
  }

 private:
  friend class Runtime;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::TaskState<T>> state_;
};

class Runtime {
 public:
  static constexpr std::size_t kDefaultMaxBlockingThreads = 512;

  // worker_threads 0 = one per hardware thread (at least 1). Blocking threads are started on
  // demand up to max_blocking_threads (at least 1); an idle one exits after about 10 s.
  explicit Runtime(std::size_t worker_threads,
                   std::size_t max_blocking_threads = kDefaultMaxBlockingThreads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Shuts down in the background; threads still running keep the shared state alive.
  ~Runtime();

  // Runs f() on a worker thread.
  template <class F>
  auto spawn(F&& f) -> JoinHandle<detail::value_of_t<std::decay_t<F>>> {
    using R = detail::value_of_t<std::decay_t<F>>;
    return start<R, detail::CallWork<R, std::decay_t<F>>>(detail::Pool::Worker,
                                                          std::forward<F>(f));
  }

  // Runs f() on the blocking pool, never on a worker thread. Throws std::system_error when no pool
  // thread exists and none can be started.
  template <class F>
  auto spawn_blocking(F&& f) -> JoinHandle<detail::value_of_t<std::decay_t<F>>> {
    using R = detail::value_of_t<std::decay_t<F>>;
    return start<R, detail::CallWork<R, std::decay_t<F>>>(detail::Pool::Blocking,
                                                          std::forward<F>(f));
  }

  // Runs f(Completer<T>) on a worker thread. The task ends when the completer is used; it ends
  // Panicked when f throws before that, or with "completer dropped" when every copy of the
  // completer is gone unused.
  template <class T, class F>
  JoinHandle<T> spawn_async(F&& f) {
    return start<T, detail::AsyncWork<T, std::decay_t<F>>>(detail::Pool::Worker,
                                                           std::forward<F>(f));
  }

  // After `before` ends, runs fn(outcome) as a new worker task; the task ends Cancelled instead
  // when the runtime has shut down by then.
  template <class T, class F>
  auto spawn_after(const JoinHandle<T>& before, F&& fn)
      -> JoinHandle<detail::value_of_t<std::decay_t<F>, JoinResult<T>>> {
    using R = detail::value_of_t<std::decay_t<F>, JoinResult<T>>;
    auto state = std::make_shared<detail::TaskState<R>>();
    auto shared_fn = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    std::weak_ptr<detail::Core> weak_core = core_;
    before.on_complete([weak_core, state, shared_fn](JoinResult<T> outcome) {
      auto call = [shared_fn, outcome = std::move(outcome)]() mutable {
        return std::invoke(std::move(*shared_fn), std::move(outcome));
      };
      auto work = std::make_unique<detail::CallWork<R, decltype(call)>>(state, std::move(call));
      if (std::shared_ptr<detail::Core> core = weak_core.lock()) {
        detail::submit(core, detail::Pool::Worker, std::move(work));
      } else {
        work->cancel();
      }
    });
    return JoinHandle<R>(std::move(state));
  }

  // Returns without waiting. Tasks and jobs that have not started end Cancelled, later spawns end
  // Cancelled at once, worker threads exit after their current task, and running blocking jobs
  // finish on their own threads (their handles still complete). Callable from any thread.
  void shutdown_background();
  bool is_shut_down() const;

 private:
  template <class R, class W, class F>
  JoinHandle<R> start(detail::Pool pool, F&& f) {
    auto state = std::make_shared<detail::TaskState<R>>();
    detail::submit(core_, pool, std::make_unique<W>(state, std::forward<F>(f)));
    return JoinHandle<R>(std::move(state));
  }

  std::shared_ptr<detail::Core> core_;
};

}  // namespace taskrt
