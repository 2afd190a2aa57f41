// The JavaScript class Recorder: its property list, its method handlers, on and isRecording.
#include "module/binding.h"
#include "module/handlers.h"
#include "module/instance.h"
#include "windows/recorder/recorder.h"

namespace recorder {

namespace {

using binding::CallInfo;
using binding::Result;

template <class Event, binding::EventBuilder<Event> Build>
Result<void> add_listener(napi_env env, napi_value function, SinkList<Event>& list) {
  BINDING_TRY(Sink<Event> sink, (create_js_sink<Event, Build>(env, function)));
  list.push_back(std::move(sink));
  return {};
}

// "data" comes once per captured block: its object is made in JavaScript.
Result<void> add_data_listener(napi_env env, napi_value function, SinkList<RecorderDataEvent>& list) {
  BINDING_TRY(Sink<RecorderDataEvent> sink, (create_js_literal_sink<RecorderDataEvent, RecorderDataEventShape>(env, function)));
  list.push_back(std::move(sink));
  return {};
}

Result<napi_value> on(napi_env env, Recorder& recorder, const CallInfo& call) {
  BINDING_TRY(std::string name, binding::js_value_to_string(env, call.args[0]));
  // ASCII lower-casing decides these four names as the Unicode mapping would (see ascii_lower).
  const std::string kind = ascii_lower(name);
  if (kind == "start") {
    BINDING_CHECK((add_listener<RecorderStartEvent, recorder_start_event_to_js>(env, call.args[1], recorder.start_listeners)));
  } else if (kind == "data") {
    BINDING_CHECK(add_data_listener(env, call.args[1], recorder.data_listeners));
  } else if (kind == "end") {
    BINDING_CHECK((add_listener<RecorderEndEvent, recorder_end_event_to_js>(env, call.args[1], recorder.end_listeners)));
  } else if (kind == "error") {
    BINDING_CHECK((add_listener<RecorderErrorEvent, recorder_error_event_to_js>(env, call.args[1], recorder.error_listeners)));
  } else {
    return binding::generic_failure("Unsupported event. Supported: start | data | end | error");
  }
  return binding::undefined_js_value(env);
}

napi_value recorder_end_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(env, info, [](napi_env e, Recorder& r, const CallInfo&) {
    recorder_end(r);
    return binding::undefined_js_value(e);
  });
}
napi_value recorder_get_device_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(
      env, info, [](napi_env e, Recorder& r, const CallInfo&) { return recorder_get_device(e, r); });
}
napi_value recorder_get_devices_info_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(
      env, info, [](napi_env e, Recorder& r, const CallInfo&) { return recorder_get_devices_info(e, r); });
}
napi_value recorder_get_state_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(
      env, info, [](napi_env e, Recorder& r, const CallInfo&) { return recorder_get_state(e, r); });
}
napi_value recorder_is_recording_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(env, info, [](napi_env e, Recorder& r, const CallInfo&) {
    return binding::bool_to_js_value(e, r.stream != nullptr);
  });
}
napi_value recorder_on_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 2>(env, info, on);
}
napi_value recorder_set_config_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 1>(
      env, info, [](napi_env e, Recorder& r, const CallInfo& call) { return recorder_set_config(e, r, call.args[0]); });
}
napi_value recorder_set_device_by_id_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 1>(env, info, [](napi_env e, Recorder& r, const CallInfo& call) -> Result<napi_value> {
    BINDING_TRY(std::string id, binding::js_value_to_string(e, call.args[0]));
    return recorder_set_device_by_id(e, r, id);
  });
}
napi_value recorder_set_device_info_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 1>(env, info, [](napi_env e, Recorder& r, const CallInfo& call) {
    return recorder_set_device_info(e, r, call.args[0]);
  });
}
napi_value recorder_start_handler(napi_env env, napi_callback_info info) {
  return binding::run_method<Recorder, 0>(env, info, [](napi_env e, Recorder& r, const CallInfo&) -> Result<napi_value> {
    BINDING_CHECK(recorder_start(r));
    return binding::undefined_js_value(e);
  });
}

}  // namespace

std::vector<binding::PropertyRecord> recorder_properties() {
  return {binding::constructor(binding::construct_instance<Recorder>),
          binding::method("end", recorder_end_handler),
          binding::method("getDevice", recorder_get_device_handler),
          binding::method("getDevicesInfo", recorder_get_devices_info_handler),
          binding::method("getState", recorder_get_state_handler),
          binding::method("isRecording", recorder_is_recording_handler),
          binding::method("on", recorder_on_handler),
          binding::method("setConfig", recorder_set_config_handler),
          binding::method("setDeviceById", recorder_set_device_by_id_handler),
          binding::method("setDeviceInfo", recorder_set_device_info_handler),
          binding::method("start", recorder_start_handler)};
}

}  // namespace recorder
