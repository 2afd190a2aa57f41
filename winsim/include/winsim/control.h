// The control side of winsim: what tests use to script the simulated system and to read what the
// module did to it. Never included by product code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace winsim {

// Forgets every scripted state and failure and returns the clock to real time. Each area of winsim
// registers what it forgets with `on_reset`.
void reset();
void on_reset(std::function<void()> forget);

// Failure injection: the next `times` calls of `call` (its Win32 name, e.g. "OpenClipboard"), after
// `skip` calls that succeed, fail with `code`: a Win32 error for calls that set the last error, an
// HRESULT for COM calls, an NTSTATUS for native calls. times < 0 fails every call from then on.
void inject_failure(const std::string& call, uint32_t code, int times = 1, int skip = 0);
void clear_failures();
// How many times `call` was made since the last reset (counted whether it failed or not).
uint64_t call_count(const std::string& call);

// The clock behind Sleep, GetTickCount64, QueryPerformanceCounter and the system time. In virtual
// mode time stands still until advance_clock moves it; sleepers wake when their time has come.
void use_virtual_clock(bool on);
bool virtual_clock();
void advance_clock(uint64_t milliseconds);
uint64_t now_ms();
// In virtual mode: the system time (GetSystemTimePreciseAsFileTime) reads `unix_ms` milliseconds
// after 1970-01-01 UTC now, and goes on with the virtual clock from there. Ignored in real mode.
void set_virtual_system_time(int64_t unix_ms);
// Waits (really) until at least `count` threads sleep on the virtual clock, or `timeout_ms` passes.
bool wait_for_sleepers(int count, uint64_t timeout_ms);
// How many Sleep calls (and timed waits counted as sleepers) have begun on the virtual clock since
// the process started, and a wait
// (real, up to `timeout_ms`) until that many have: lets a test move a sleeping thread through
// exactly one period at a time.
uint64_t sleep_calls();
bool wait_for_sleep_calls(uint64_t count, uint64_t timeout_ms);
// From a thread of winsim's own, moves the virtual clock by `step_ms` for every Sleep (or timed
// wait counted as a sleeper) begun from now on, until drive_clock(0) or reset: code that sleeps in
// short steps runs as if each sleep took `step_ms`, with no test thread to drive it (a JavaScript
// test). Does nothing to the real clock.
void drive_clock(uint64_t step_ms);

// The message table of FormatMessageW. A text of std::nullopt removes the entry.
void set_system_message(uint32_t code, std::optional<std::u16string> text);

// Leak accounting: every simulated object (global memory block, handle, COM object, ...) is entered
// under its kind when created and removed when released.
std::map<std::string, int64_t> live_objects();

namespace detail {
// Called by each simulated call: counts it and returns the injected failure code, if any.
std::optional<uint32_t> take_failure(const char* call);
// The same with the failure's description, when it was injected with one (COM calls).
struct InjectedFailure {
  uint32_t code;
  std::optional<std::u16string> description;
};
std::optional<InjectedFailure> take_injected(const std::string& call);
void inject_described(const std::string& call, uint32_t code, std::optional<std::u16string> description,
                      int times, int skip);
// Counts a call without looking for a failure.
void count_call(const std::string& call);
// Appends a call to the record of COM calls when it is being recorded.
void note_com_call(const std::string& call);
bool failure_pending(const std::string& call);
void track(const char* kind, const void* object);
void untrack(const char* kind, const void* object);
bool tracked(const char* kind, const void* object);
// Kernel-style handles closed by CloseHandle: each holds one object of its kind, and is counted by
// the leak accounting under that kind until it is closed.
void* new_handle(const char* kind, std::shared_ptr<void> object);
std::shared_ptr<void> handle_object(void* handle, const char* kind);
// Closes a handle of any kind, as CloseHandle and ZwClose do; false when it is not open.
bool close_handle(void* handle);
// Waits on winsim's clock: `ready` is evaluated under the clock's lock until it gives true or the
// time-out passes (INFINITE: never); a virtual-mode wait counts among the sleepers. State that
// `ready` reads is changed through change_under_clock, which wakes every waiter. winsim's own
// threads (the audio engine) wait without counting as sleepers.
bool wait_on_clock(const std::function<bool()>& ready, uint32_t milliseconds, bool counts_as_sleeper = true);
// The same up to a time on winsim's clock (now_ms), never counted as a sleeper: for winsim's own
// threads, which must not drift when the clock moves between their reading and their wait.
bool wait_on_clock_until(const std::function<bool()>& ready, uint64_t deadline_ms);
void change_under_clock(const std::function<void()>& change);
}  // namespace detail

}  // namespace winsim

// The first line of a simulated call that reports failure through the last error: an injected
// failure of `call` sets the last error to its code and makes the call return `failed`.
#define WINSIM_FAIL_IF_INJECTED(call, failed)                      \
  if (auto winsim_injected = winsim::detail::take_failure(call)) { \
    SetLastError(*winsim_injected);                                \
    return failed;                                                 \
  }
