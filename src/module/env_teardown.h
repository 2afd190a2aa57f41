// Native work that only one environment's listeners can observe (a mixer session, the endpoint
// watcher a worker started) ends when that environment is cleaned up: nobody is left to take its
// events, so running on would only keep threads and devices busy and pile up audio for good. Work
// whose owner let go before the clean-up is not touched, and while the environment lives nothing
// here acts: a collected instance's running work goes on as before.
#pragma once

#include <node_api.h>

#include <memory>

namespace binding {

// Ends the owner's work. Runs on the environment's thread during its clean-up, with no JavaScript
// left to run and before the host finalizes the environment's objects and listeners (it runs the
// finalizers after the clean-up hooks). It may join threads that emit to the environment's
// listeners: their emits never wait (unlimited queues).
using TeardownAction = void (*)(const std::shared_ptr<void>& owner);

// Runs `action` with `owner` when `env` is cleaned up, if the owner still lives then; one entry per
// owner (registering it again changes nothing). On the environment's JavaScript thread only.
void end_with_environment(napi_env env, std::weak_ptr<void> owner, TeardownAction action);

}  // namespace binding
