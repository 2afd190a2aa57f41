// The control side of winsim's thread message queues: which threads have one, what was posted, and
// a barrier for tests that must know a message loop has handled everything sent to it.
#pragma once

#include <cstdint>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

bool has_message_queue(DWORD thread_id);

// Waits (really) until the thread waits inside GetMessageW with nothing posted or sent to it, or
// `timeout_ms` passes; true when it does.
bool wait_for_idle_message_loop(DWORD thread_id, uint64_t timeout_ms);

// Every message PostThreadMessageW accepted since the last reset, in order.
struct PostedMessage {
  DWORD thread_id = 0;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};
std::vector<PostedMessage> posted_messages();
void clear_posted_messages();

}  // namespace winsim
