// Between winsim's message queues and its input: the system's calls into a thread's message loop.
#pragma once

#include <cstdint>
#include <functional>

#include "winsim/types.h"

namespace winsim::detail {

// The calling thread's message queue, made on first use; it goes when the thread ends.
void ensure_message_queue();

enum class SentResult { Done, NoQueue, TimedOut };
// Runs `work` on thread `thread_id` the next time that thread is inside GetMessageW or PeekMessageW,
// and waits for it. TimedOut: the thread did not take the call within `timeout_ms` (real time), and
// it never will. NoQueue: the thread has no queue, or ended before taking the call. Once the work
// has started it is waited for to its end.
SentResult send_to_thread(DWORD thread_id, std::function<void()> work, uint64_t timeout_ms);

// Provided by the input side: forgets the hooks a thread installed, as the system does when the
// thread ends.
void remove_hooks_of_thread(DWORD thread_id);

}  // namespace winsim::detail
