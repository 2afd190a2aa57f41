#include "module/task_runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <system_error>
#include <thread>

#include "module/line_text.h"

namespace taskrt {

namespace {

// Shared by every runtime. Constant-initialised and trivially destructible, so threads still
// running at process exit can use it safely.
std::atomic<uint64_t> g_next_task_id{1};

constexpr std::chrono::seconds kBlockingIdleTimeout{10};

}  // namespace

void raise_fixed_fault(const char* text) { throw FixedFault(text); }

std::string JoinError::describe() const {
  std::string out = "task " + std::to_string(task_id);
  if (kind == Kind::Cancelled) return out + " was cancelled";
  out += " panicked";
  if (message.has_value()) out += " with message " + binding::debug_quoted(*message);
  return out;
}

JoinError JoinError::cancelled(uint64_t task_id) {
  JoinError error;
  error.kind = Kind::Cancelled;
  error.task_id = task_id;
  return error;
}

JoinError JoinError::from_exception(uint64_t task_id, std::exception_ptr fault) {
  JoinError error;
  error.kind = Kind::Panicked;
  error.task_id = task_id;
  if (!fault) return error;
  try {
    std::rethrow_exception(fault);
  } catch (const FixedFault& fixed) {
    error.message = fixed.what();
    error.fixed_text = true;
  } catch (const std::exception& e) {
    const char* what = e.what();
    error.message = what != nullptr ? what : "";
  } catch (...) {
  }
  return error;
}

namespace detail {

uint64_t next_task_id() noexcept { return g_next_task_id.fetch_add(1, std::memory_order_relaxed); }

// State shared by a runtime and its threads. Threads are detached and each holds a reference, so
// the last one out frees it; nothing ever joins a thread that may be blocked.
class Core {
 public:
  explicit Core(std::size_t max_blocking) : max_blocking_threads_(max_blocking) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  ~Core() {
    // Only reachable with empty queues (shutdown drains them), kept as a safety net.
    for (auto& work : worker_queue_) work->cancel();
    for (auto& work : blocking_queue_) work->cancel();
  }

  static void start_workers(const std::shared_ptr<Core>& core, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::thread([core] { core->worker_loop(); }).detach();
    }
  }

  static void submit(const std::shared_ptr<Core>& core, Pool pool, std::unique_ptr<Work> work) {
    {
      std::lock_guard<std::mutex> lock(core->mutex_);
      if (!core->shut_down_.load(std::memory_order_relaxed)) {
        if (pool == Pool::Worker) {
          core->worker_queue_.push_back(std::move(work));
          core->worker_wake_.notify_one();
          return;
        }
        core->blocking_queue_.push_back(std::move(work));
        if (core->blocking_queue_.size() <= core->blocking_idle_) {
          core->blocking_wake_.notify_one();
          return;
        }
        if (core->blocking_threads_ >= core->max_blocking_threads_) return;  // runs when one frees
        if (start_blocking_thread(core)) return;
        if (core->blocking_threads_ > 0) return;  // an existing thread will get to it
        // No thread at all can run the job: the spawning task faults rather than waiting forever.
        core->blocking_queue_.pop_back();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "the blocking pool cannot start a thread");
      }
    }
    work->cancel();
  }

  // Drains both queues; the drained work is cancelled on the calling thread, outside the lock.
  void shutdown() {
    std::deque<std::unique_ptr<Work>> workers;
    std::deque<std::unique_ptr<Work>> blocking;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shut_down_.load(std::memory_order_relaxed)) return;
      shut_down_.store(true, std::memory_order_release);
      workers.swap(worker_queue_);
      blocking.swap(blocking_queue_);
    }
    worker_wake_.notify_all();
    blocking_wake_.notify_all();
    for (auto& work : workers) {
      work->cancel();
      work.reset();
    }
    for (auto& work : blocking) {
      work->cancel();
      work.reset();
    }
  }

  bool is_shut_down() const { return shut_down_.load(std::memory_order_acquire); }

 private:
  // Called with mutex_ held.
  static bool start_blocking_thread(const std::shared_ptr<Core>& core) {
    try {
      std::thread([core] { core->blocking_loop(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++core->blocking_threads_;
    return true;
  }

  void worker_loop() {
    for (;;) {
      std::unique_ptr<Work> work;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        worker_wake_.wait(lock, [this] {
          return shut_down_.load(std::memory_order_relaxed) || !worker_queue_.empty();
        });
        if (worker_queue_.empty()) return;  // shut down
        work = std::move(worker_queue_.front());
        worker_queue_.pop_front();
      }
      work->run();
    }
  }

  void blocking_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (blocking_queue_.empty() && !shut_down_.load(std::memory_order_relaxed)) {
        ++blocking_idle_;
        const std::cv_status status = blocking_wake_.wait_for(lock, kBlockingIdleTimeout);
        --blocking_idle_;
        if (status == std::cv_status::timeout && blocking_queue_.empty()) break;
      }
      if (blocking_queue_.empty()) {  // idle too long, or shut down
        --blocking_threads_;
        return;
      }
      std::unique_ptr<Work> work = std::move(blocking_queue_.front());
      blocking_queue_.pop_front();
      lock.unlock();
      work->run();
      work.reset();
      lock.lock();
    }
  }

  mutable std::mutex mutex_;
  std::atomic<bool> shut_down_{false};

  std::condition_variable worker_wake_;
  std::deque<std::unique_ptr<Work>> worker_queue_;

  std::condition_variable blocking_wake_;
  std::deque<std::unique_ptr<Work>> blocking_queue_;
  std::size_t blocking_threads_ = 0;
  std::size_t blocking_idle_ = 0;  // blocking threads waiting for work
  const std::size_t max_blocking_threads_;
};

void submit(const std::shared_ptr<Core>& core, Pool pool, std::unique_ptr<Work> work) {
  Core::submit(core, pool, std::move(work));
}

}  // namespace detail

Runtime::Runtime(std::size_t worker_threads, std::size_t max_blocking_threads) {
  if (worker_threads == 0) worker_threads = std::max(1u, std::thread::hardware_concurrency());
  core_ = std::make_shared<detail::Core>(std::max<std::size_t>(1, max_blocking_threads));
  try {
    detail::Core::start_workers(core_, worker_threads);
  } catch (...) {
    core_->shutdown();
    throw;
  }
}

Runtime::~Runtime() { shutdown_background(); }

void Runtime::shutdown_background() { core_->shutdown(); }

bool Runtime::is_shut_down() const { return core_->is_shut_down(); }

}  // namespace taskrt
