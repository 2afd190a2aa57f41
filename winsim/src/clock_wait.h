// winsim-internal: timed waits on winsim's clock for the synchronisation calls.
#pragma once

#include <cstdint>
#include <functional>

namespace winsim::detail {

// Runs `change` under the clock's lock and wakes every clock waiter to look again.
void clock_change(const std::function<void()>& change);
// Waits until `woken` holds (tested under the clock's lock) or `milliseconds` pass on the clock
// (never, for UINT32_MAX). In virtual mode the wait counts as a sleeper and as a Sleep call.
// Returns whether it was woken.
bool clock_wait(uint32_t milliseconds, const std::function<bool()>& woken);

}  // namespace winsim::detail
