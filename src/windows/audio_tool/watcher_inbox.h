// The endpoint watcher thread's inbox: the stop message and every endpoint notification, in the
// order they arrived. Any thread may post without waiting; only the watcher thread takes.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

#include "windows/audio_tool/device_change.h"

namespace audio_tool {

struct StopWatcher {};
using WatcherMessage = std::variant<StopWatcher, EndpointNotification>;

class WatcherInbox {
 public:
  void post(WatcherMessage message) {
    {
      std::lock_guard guard(lock_);
      if (closed_) return;
      messages_.push_back(std::move(message));
    }
    ready_.notify_one();
  }

  // Nothing is taken any more: what is queued goes, and later posts are dropped.
  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    messages_.clear();
  }

  // Blocks with no time limit until a message is there.
  WatcherMessage take() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [this] { return !messages_.empty(); });
    WatcherMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<WatcherMessage> messages_;
  bool closed_ = false;
};

}  // namespace audio_tool
