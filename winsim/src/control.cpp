/*
 * Keeps the process-wide control state of the simulated system: injected failures, call counts,
 * live objects and the COM call record, all under one mutex. A simulated call reports itself
 * through take_injected, which counts it and answers a failure when one is due. Modules with state
 * of their own register a hook with on_reset; reset clears the state here first and then runs
 * those hooks.
 */
#include "winsim/control.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "endpoint_notify.h"

namespace winsim {

namespace {

struct Failure {
  uint32_t code;
  // Failures still to give. 0 or less never runs out, so the entry stays until it is replaced or
  // cleared.
  int times;
  int skip;
  std::optional<std::u16string> description;
};

// Process-wide and never destroyed: module threads may still call in while the process exits.
struct ControlState {
  std::mutex mutex;
  std::map<std::string, Failure> failures;
  std::map<std::string, uint64_t> calls;
  std::map<std::string, std::set<const void*>> objects;
  std::vector<std::function<void()>> reset_hooks;
  bool recording_com = false;
  std::vector<std::string> com_calls;
};

ControlState& state() {
  static ControlState* s = new ControlState();
  return *s;
}

}  // namespace

void on_reset(std::function<void()> forget) {
  std::lock_guard lock(state().mutex);
  state().reset_hooks.push_back(std::move(forget));
}

void reset() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(state().mutex);
    state().failures.clear();
    state().calls.clear();
    state().objects.clear();
    state().recording_com = false;
    state().com_calls.clear();
    // Copied rather than moved, since the same hooks must serve the next reset too.
    hooks = state().reset_hooks;
  }
  // Run without the lock: a hook takes its module's mutex, and the GDI code calls track while
  // holding its own, so keeping this one locked here could deadlock.
  for (auto& hook : hooks) hook();
  use_virtual_clock(false);
}

void inject_failure(const std::string& call, uint32_t code, int times, int skip) {
  std::lock_guard lock(state().mutex);
  // Replaces an earlier injection for the same call, with whatever skips and times it had left.
  state().failures[call] = Failure{code, times, skip, std::nullopt};
}

void clear_failures() {
  std::lock_guard lock(state().mutex);
  state().failures.clear();
}

uint64_t call_count(const std::string& call) {
  std::lock_guard lock(state().mutex);
  auto it = state().calls.find(call);
  return it == state().calls.end() ? 0 : it->second;
}

std::map<std::string, int64_t> live_objects() {
  std::lock_guard lock(state().mutex);
  std::map<std::string, int64_t> out;
  // untrack leaves an empty set behind, so kinds with nothing alive are left out.
  for (auto& [kind, set] : state().objects)
    if (!set.empty()) out[kind] = static_cast<int64_t>(set.size());
  return out;
}

void record_com_calls(bool on) {
  std::lock_guard lock(state().mutex);
  // Only starting clears the record; after stopping it can still be read.
  if (on) state().com_calls.clear();
  state().recording_com = on;
}

std::vector<std::string> recorded_com_calls() {
  std::lock_guard lock(state().mutex);
  return state().com_calls;
}

bool injected_failure_pending(const std::string& call) { return detail::failure_pending(call); }

namespace detail {

void note_com_call(const std::string& call) {
  std::lock_guard lock(state().mutex);
  if (state().recording_com) state().com_calls.push_back(call);
}

// True while the entry is still skipping calls as well. Asking neither counts a call nor uses up a
// failure.
bool failure_pending(const std::string& call) {
  std::lock_guard lock(state().mutex);
  return state().failures.count(call) != 0;
}

std::optional<InjectedFailure> take_injected(const std::string& call) {
  note_call_inside_notification();
  std::lock_guard lock(state().mutex);
  ++state().calls[call];
  auto it = state().failures.find(call);
  if (it == state().failures.end()) return std::nullopt;
  Failure& f = it->second;
  // With skip 1 and times 2, the first call passes, the second and third fail, and the third
  // erases the entry, so the fourth passes.
  if (f.skip > 0) {
    --f.skip;
    return std::nullopt;
  }
  // Copied out first, because f dangles once the entry is erased.
  InjectedFailure taken{f.code, f.description};
  if (f.times > 0 && --f.times == 0) state().failures.erase(it);
  return taken;
}

std::optional<uint32_t> take_failure(const char* call) {
  auto taken = take_injected(call);
  if (!taken) return std::nullopt;
  return taken->code;
}

void inject_described(const std::string& call, uint32_t code, std::optional<std::u16string> description,
                      int times, int skip) {
  std::lock_guard lock(state().mutex);
  state().failures[call] = Failure{code, times, skip, std::move(description)};
}

void count_call(const std::string& call) {
  note_call_inside_notification();
  std::lock_guard lock(state().mutex);
  ++state().calls[call];
}

void track(const char* kind, const void* object) {
  note_call_inside_notification();
  std::lock_guard lock(state().mutex);
  state().objects[kind].insert(object);
}

void untrack(const char* kind, const void* object) {
  note_call_inside_notification();
  std::lock_guard lock(state().mutex);
  // An object tracked before a reset is no longer in the set, and erasing it then does nothing.
  state().objects[kind].erase(object);
}

bool tracked(const char* kind, const void* object) {
  std::lock_guard lock(state().mutex);
  auto it = state().objects.find(kind);
  return it != state().objects.end() && it->second.count(object) != 0;
}

}  // namespace detail

}  // namespace winsim
