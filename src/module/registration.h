// Process-wide registration state of the module: how many environments registered it, the shared
// task runtime they use, and the clean-up of the first registering environment.
#pragma once

#include <node_api.h>

#include <memory>

#include "module/task_runtime.h"

namespace binding {

// The shared task runtime, or nullptr when none exists (before the first registration, or after the
// first registering environment was cleaned up while it was the only one).
std::shared_ptr<taskrt::Runtime> task_runtime();
// The shared runtime for spawning; its absence is a broken invariant and ends the process.
std::shared_ptr<taskrt::Runtime> task_runtime_for_spawn();

namespace registration {
// The whole registration of one environment: counts it (a later one waits for the first), runs
// `define` to put the exports on `exports`, creates the shared runtime when none exists, adds the
// clean-up hook once per process, and keeps the module loaded for the life of the process (node
// unloads an addon when a worker that loaded it ends, while the runtime's threads may still run its
// code). Returns `exports`.
napi_value register_module(napi_env env, napi_value exports, void (*define)(napi_env env, napi_value exports));

// Counts a registration; a later one waits until the first registration of the process is done.
void begin();
// Creates the shared runtime when the slot is empty.
void ensure_task_runtime();
// True exactly once per process: the registration that should add the clean-up hook.
bool claim_cleanup_hook();
// Marks the first registration done (wakes registrations waiting in begin).
void finish();
// The clean-up hook of the first registering environment.
void on_env_cleanup(void* unused);
unsigned count();
}  // namespace registration

}  // namespace binding
