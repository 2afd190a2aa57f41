// Thread message queues. Each queue belongs to one thread and lives until that thread ends. Posted
// messages wait in order; calls the system sends to the thread (its low-level hooks) wait in a list
// of their own and run, before any posted message is returned, whenever the thread is inside
// GetMessageW or PeekMessageW. One mutex guards every queue; the owner waits on its queue's
// condition, everybody else (senders, tests waiting for an idle loop) on the shared one.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "message_queue.h"
#include "winsim/control.h"
#include "winsim/control_messages.h"
#include "winsim/windows.h"

namespace {

using winsim::detail::SentResult;

struct SentCall {
  enum class State { Pending, Running, Done, Withdrawn };
  std::function<void()> work;
  State state = State::Pending;
};

struct Queue {
  DWORD thread_id = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  bool waiting = false;  // blocked inside GetMessageW
  std::condition_variable wake;
};

// Process-wide and never destroyed: threads end (and drop their queues) while the process exits.
struct Queues {
  std::mutex mutex;
  std::condition_variable changed;  // a sent call finished, or a loop went idle
  std::map<DWORD, Queue*> by_thread;
  std::vector<winsim::PostedMessage> posted_log;
};

Queues& queues() {
  static Queues* q = [] {
    auto* fresh = new Queues();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->posted_log.clear();
    });
    return fresh;
  }();
  return *q;
}

void destroy_queue(Queue* queue);

// The calling thread's queue; removed from the table when the thread ends.
struct QueueOwner {
  Queue* queue = nullptr;
  ~QueueOwner() {
    if (queue != nullptr) destroy_queue(queue);
  }
};
thread_local QueueOwner t_queue;

Queue& own_queue() {
  if (t_queue.queue == nullptr) {
    auto* queue = new Queue();
    queue->thread_id = GetCurrentThreadId();
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    q.by_thread[queue->thread_id] = queue;
    t_queue.queue = queue;
  }
  return *t_queue.queue;
}

void destroy_queue(Queue* queue) {
  Queues& q = queues();
  {
    std::lock_guard lock(q.mutex);
    q.by_thread.erase(queue->thread_id);
    for (auto& call : queue->sent) call->state = SentCall::State::Withdrawn;
    queue->sent.clear();
    q.changed.notify_all();
  }
  winsim::detail::remove_hooks_of_thread(queue->thread_id);
  delete queue;
}

// Runs the sent calls waiting for `queue`, with the lock released around each one.
void run_sent_calls(Queues& q, Queue& queue, std::unique_lock<std::mutex>& lock) {
  while (!queue.sent.empty()) {
    std::shared_ptr<SentCall> call = queue.sent.front();
    queue.sent.pop_front();
    call->state = SentCall::State::Running;
    lock.unlock();
    call->work();
    lock.lock();
    call->state = SentCall::State::Done;
    q.changed.notify_all();
  }
}

bool in_filter(UINT message, UINT filter_min, UINT filter_max) {
  if (message == WM_QUIT) return true;
  if (filter_min == 0 && filter_max == 0) return true;
  return message >= filter_min && message <= filter_max;
}

// The first posted message the filter lets through, or end.
std::deque<MSG>::iterator find_message(Queue& queue, UINT filter_min, UINT filter_max) {
  auto it = queue.posted.begin();
  while (it != queue.posted.end() && !in_filter(it->message, filter_min, filter_max)) ++it;
  return it;
}

}  // namespace

namespace winsim {

namespace detail {

void ensure_message_queue() { own_queue(); }

SentResult send_to_thread(DWORD thread_id, std::function<void()> work, uint64_t timeout_ms) {
  Queues& q = queues();
  std::unique_lock lock(q.mutex);
  auto it = q.by_thread.find(thread_id);
  if (it == q.by_thread.end()) return SentResult::NoQueue;
  auto call = std::make_shared<SentCall>();
  call->work = std::move(work);
  it->second->sent.push_back(call);
  it->second->wake.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (call->state == SentCall::State::Pending) {
    if (q.changed.wait_until(lock, deadline) == std::cv_status::timeout && call->state == SentCall::State::Pending) {
      auto owner = q.by_thread.find(thread_id);
      if (owner != q.by_thread.end()) std::erase(owner->second->sent, call);
      call->state = SentCall::State::Withdrawn;
      return SentResult::TimedOut;
    }
  }
  q.changed.wait(lock, [&] { return call->state != SentCall::State::Running; });
  return call->state == SentCall::State::Done ? SentResult::Done : SentResult::NoQueue;
}

}  // namespace detail

bool has_message_queue(DWORD thread_id) {
  Queues& q = queues();
  std::lock_guard lock(q.mutex);
  return q.by_thread.count(thread_id) != 0;
}

bool wait_for_idle_message_loop(DWORD thread_id, uint64_t timeout_ms) {
  Queues& q = queues();
  std::unique_lock lock(q.mutex);
  return q.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    auto it = q.by_thread.find(thread_id);
    return it != q.by_thread.end() && it->second->waiting && it->second->posted.empty() && it->second->sent.empty();
  });
}

std::vector<PostedMessage> posted_messages() {
  Queues& q = queues();
  std::lock_guard lock(q.mutex);
  return q.posted_log;
}

void clear_posted_messages() {
  Queues& q = queues();
  std::lock_guard lock(q.mutex);
  q.posted_log.clear();
}

}  // namespace winsim

extern "C" {

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  winsim::detail::take_failure("PeekMessageW");
  if (msg == nullptr || (window != nullptr && window != reinterpret_cast<HWND>(-1))) {
    SetLastError(window != nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Queue& queue = own_queue();
  Queues& q = queues();
  std::unique_lock lock(q.mutex);
  run_sent_calls(q, queue, lock);
  auto it = find_message(queue, filter_min, filter_max);
  if (it == queue.posted.end()) return FALSE;
  *msg = *it;
  if (remove & PM_REMOVE) queue.posted.erase(it);
  return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max) {
  WINSIM_FAIL_IF_INJECTED("GetMessageW", -1);
  if (msg == nullptr || (window != nullptr && window != reinterpret_cast<HWND>(-1))) {
    SetLastError(window != nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  Queue& queue = own_queue();
  Queues& q = queues();
  std::unique_lock lock(q.mutex);
  for (;;) {
    run_sent_calls(q, queue, lock);
    auto it = find_message(queue, filter_min, filter_max);
    if (it != queue.posted.end()) {
      *msg = *it;
      queue.posted.erase(it);
      return msg->message == WM_QUIT ? 0 : 1;
    }
    queue.waiting = true;
    q.changed.notify_all();
    queue.wake.wait(lock);
    queue.waiting = false;
  }
}

BOOL WINAPI PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  WINSIM_FAIL_IF_INJECTED("PostThreadMessageW", FALSE);
  const DWORD time = static_cast<DWORD>(winsim::now_ms());
  Queues& q = queues();
  std::lock_guard lock(q.mutex);
  auto it = q.by_thread.find(thread_id);
  if (it == q.by_thread.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  it->second->posted.push_back(MSG{nullptr, message, wparam, lparam, time, POINT{0, 0}});
  it->second->wake.notify_all();
  q.posted_log.push_back(winsim::PostedMessage{thread_id, message, wparam, lparam});
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  winsim::detail::take_failure("TranslateMessage");
  if (msg == nullptr) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  winsim::detail::take_failure("DispatchMessageW");
  return 0;
}

}  // extern "C"
