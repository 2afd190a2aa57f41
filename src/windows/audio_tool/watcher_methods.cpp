#include "windows/audio_tool/watcher_methods.h"

#include <memory>
#include <utility>

#include "module/env_teardown.h"
#include "module/listener.h"
#include "windows/audio_tool/audio_tool.h"
#include "windows/audio_tool/device_watcher.h"

namespace audio_tool {

namespace {

using binding::Result;

// deliver_device_change_event's object: `kind` defined at once, then each present field in order.
Result<napi_value> device_change_event_to_js(napi_env env, DeviceChangeEvent& event) {
  BINDING_TRY(napi_value kind, binding::str_to_js_value(env, event.kind));
  BINDING_TRY(napi_value object, binding::create_js_object_with_properties(env, {{"kind", kind}}));
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"deviceId", &event.device_id}, {"flow", &event.flow}, {"role", &event.role}};
  for (const auto& [field, text] : texts) {
    if (!*text) continue;
    BINDING_TRY(napi_value value, binding::str_to_js_value(env, **text));
    BINDING_CHECK(binding::set_property(env, object, field, value));
  }
  if (event.state) {
    BINDING_TRY(napi_value state, binding::u32_to_js_value(env, *event.state));
    BINDING_CHECK(binding::set_property(env, object, "state", state));
  }
  return object;
}

}  // namespace

Result<napi_value> start_device_watcher_with(napi_env env, napi_value function) {
  BINDING_TRY(binding::Listener<DeviceChangeEvent> listener,
              (binding::create_listener<DeviceChangeEvent, device_change_event_to_js>(env, function)));
  DeviceEventSink sink = [listener = std::move(listener)](DeviceChangeEvent event) {
    listener->emit(std::move(event));
  };
  std::shared_ptr<WatcherStart> started = start_device_watcher(std::move(sink));
  if (!started) return binding::generic_failure("Audio device watcher already started");
  // The watcher belongs to the process, but its listener to this environment: when the environment
  // goes, so does the watcher it started, if no stop has taken it meanwhile.
  binding::end_with_environment(env, started, [](const std::shared_ptr<void>& start) {
    stop_device_watcher_of(*static_cast<WatcherStart*>(start.get()));
  });
  return binding::undefined_js_value(env);
}

Result<napi_value> stop_device_watcher_now(napi_env env) {
  stop_device_watcher();
  return binding::undefined_js_value(env);
}

napi_value audio_tool_start_device_watcher(napi_env env, napi_callback_info info) {
  return start_device_watcher_method<AudioTool>(env, info);
}

napi_value audio_tool_stop_device_watcher(napi_env env, napi_callback_info info) {
  return stop_device_watcher_method<AudioTool>(env, info);
}

}  // namespace audio_tool
