// AudioTool.startDeviceWatcher and AudioTool.stopDeviceWatcher over the process-wide watcher. The
// class passes its native type, so `this` is checked as for its other methods.
#pragma once

#include <node_api.h>

#include "module/binding.h"
#include "module/instance.h"

namespace audio_tool {

// Wraps the listener (event-only calls), then starts the watcher; throws "Audio device watcher
// already started" while one is stored. A watcher started here stops when this environment is
// cleaned up, unless a stop took it before.
binding::Result<napi_value> start_device_watcher_with(napi_env env, napi_value listener);
// Stops and joins the stored watcher, if any.
binding::Result<napi_value> stop_device_watcher_now(napi_env env);

template <class T>
napi_value start_device_watcher_method(napi_env env, napi_callback_info info) {
  return binding::run_method<T, 1>(env, info, [](napi_env e, T&, const binding::CallInfo& call) {
    return start_device_watcher_with(e, call.args[0]);
  });
}

template <class T>
napi_value stop_device_watcher_method(napi_env env, napi_callback_info info) {
  return binding::run_method<T, 0>(env, info,
                                   [](napi_env e, T&, const binding::CallInfo&) { return stop_device_watcher_now(e); });
}

}  // namespace audio_tool
