// The JavaScript entry points of the audio device tool: the AudioTool class with its promise methods,
// and the module functions isAudioMuted, muteAudio and unmuteAudio, which run to completion on the
// JavaScript thread.
#include <string>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/handlers.h"
#include "module/instance.h"
#include "module/promise.h"
#include "platform/com.h"
#include "windows/audio_tool/audio_tool.h"
#include "windows/audio_tool/endpoints.h"
#include "windows/audio_tool/mute.h"
#include "windows/process/elevation.h"

namespace audio_tool {

namespace {

using binding::Result;

// Shared by the JavaScript thread and the pool jobs. A function-local static is initialized once
// even when several threads arrive together, and the reference stays valid after the call.
const LineSink& stderr_sink() {
  static const LineSink sink = process::write_stderr_line;
  return sink;
}

// Creates JavaScript values, so it must run on the JavaScript thread, after the job has produced
// plain data. All values are converted before the object is made, so a failed conversion leaves no
// half-filled object.
Result<napi_value> convert_wasapi_device(napi_env env, WasapiDevice& device) {
  BINDING_TRY(napi_value id, binding::str_to_js_value(env, device.id));
  BINDING_TRY(napi_value name, binding::str_to_js_value(env, device.name));
  BINDING_TRY(napi_value flow, binding::str_to_js_value(env, device.flow));
  BINDING_TRY(napi_value is_default, binding::bool_to_js_value(env, device.is_default));
  BINDING_TRY(napi_value usable, binding::bool_to_js_value(env, device.usable));
  return binding::create_js_object_with_properties(
      env, {{"id", id}, {"name", name}, {"flow", flow}, {"isDefault", is_default}, {"usable", usable}});
}

// Writes the same three properties that js_to_mute_state reads, so an array resolved by
// muteAllRenderDevices can be handed back to restoreRenderDeviceMuteStates unchanged. Renaming one
// here means renaming it there.
Result<napi_value> convert_mute_state(napi_env env, AudioRenderMuteState& state) {
  BINDING_TRY(napi_value id, binding::str_to_js_value(env, state.id));
  BINDING_TRY(napi_value name, binding::str_to_js_value(env, state.name));
  BINDING_TRY(napi_value muted, binding::bool_to_js_value(env, state.muted));
  return binding::create_js_object_with_properties(env, {{"id", id}, {"name", name}, {"muted", muted}});
}

// Constant expressions, because promise_from_job takes its converter as a template argument.
constexpr auto convert_wasapi_devices = binding::convert_list<WasapiDevice, convert_wasapi_device>;
constexpr auto resolve_deferred_mute_states = binding::convert_list<AudioRenderMuteState, convert_mute_state>;

// One required field of an AudioRenderMuteState element.
template <class T>
Result<T> required_field(napi_env env, napi_value element, const char* field,
                         Result<T> (*convert)(napi_env, napi_value)) {
  // Three things can go wrong: reading the property, finding no value, and converting it. The
  // first and last pass through on_field with the type and field names; an absent value gets its
  // own message, such as "Missing field `id`", with napi_invalid_arg.
  BINDING_TRY(std::optional<napi_value> value,
              binding::on_field(binding::get_optional_property(env, element, field), "AudioRenderMuteState", field));
  if (!value) return binding::new_error(napi_invalid_arg, std::string("Missing field `") + field + "`");
  return binding::on_field(convert(env, *value), "AudioRenderMuteState", field);
}

// One element of the restore list: its fields read in the order id, name, muted.
Result<AudioRenderMuteState> js_to_mute_state(napi_env env, napi_value element) {
  // The first bad field ends the read, so an element lacking both `id` and `muted` is reported for
  // `id`.
  AudioRenderMuteState state;
  BINDING_TRY(state.id, required_field<std::string>(env, element, "id", binding::js_value_to_string));
  BINDING_TRY(state.name, required_field<std::string>(env, element, "name", binding::js_value_to_string));
  BINDING_TRY(state.muted, required_field<bool>(env, element, "muted", binding::js_value_to_bool));
  return state;
}

// Runs `work` on the blocking-pool thread inside its own apartment guard.
template <class T, class F>
std::function<Result<T>()> guarded_job(F work) {
  // The lambda is mutable so that `work` may move out of its own captures, as the restore job
  // does. Such a job is good for one run only.
  return [work = std::move(work)]() mutable -> Result<T> {
    // A failed entry is returned before `work` starts. The guard outlives the locals of `work`, so
    // COM references held there are released while the apartment is still entered; the returned T
    // outlives the guard and should hold none.
    BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
    return work();
  };
}

// getWasapiDevices(flow?): undefined or null lists both flows.
napi_value get_wasapi_devices(napi_env env, napi_callback_info info) {
  return binding::run_held_method<AudioTool, 1>(
      env, info, [](napi_env env, AudioTool&, const binding::CallInfo& call,
                      std::function<void(napi_env)> release) -> Result<napi_value> {
        // Read here because JavaScript values cannot be used on a pool thread; the job captures
        // only the resulting string.
        BINDING_TRY(std::optional<std::string> flow, binding::js_value_to_optional_string(env, call.args[0]));
        std::function<Result<std::vector<WasapiDevice>>()> job =
            [flow = std::move(flow)]() -> Result<std::vector<WasapiDevice>> {
          // A flow outside the vocabulary rejects before any COM call.
          BINDING_TRY(EndpointFlowSelector selector, parse_flow(flow));
          // Entered by hand instead of through guarded_job, which would enter the apartment before
          // parse_flow had a chance to refuse the text.
          BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
          return list_wasapi_devices(selector);
        };
        return binding::promise_from_job<std::vector<WasapiDevice>, convert_wasapi_devices>(
            env, binding::PromiseFamily::Deferred, std::move(job), std::move(release));
      });
}

// muteAllRenderDevices(): reads no arguments.
napi_value mute_all_render_devices(napi_env env, napi_callback_info info) {
  return binding::run_held_method<AudioTool, 0>(
      env, info, [](napi_env env, AudioTool&, const binding::CallInfo&,
                      std::function<void(napi_env)> release) -> Result<napi_value> {
        auto job = guarded_job<std::vector<AudioRenderMuteState>>([]() -> Result<std::vector<AudioRenderMuteState>> {
          BINDING_TRY(MuteAllOutcome outcome, mute_all_render_endpoints(stderr_sink()));
          // Only `muted_now` reaches JavaScript. The explicit move matters, since returning a
          // member of a local would otherwise copy the vector.
          return std::move(outcome.muted_now);
        });
        return binding::promise_from_job<std::vector<AudioRenderMuteState>, resolve_deferred_mute_states>(
            env, binding::PromiseFamily::Deferred, std::move(job), std::move(release));
      });
}

// restoreRenderDeviceMuteStates(states): the array is converted before the promise exists.
napi_value restore_render_device_mute_states(napi_env env, napi_callback_info info) {
  return binding::run_held_method<AudioTool, 1>(
      env, info, [](napi_env env, AudioTool&, const binding::CallInfo& call,
                      std::function<void(napi_env)> release) -> Result<napi_value> {
        // One malformed element fails the whole call before any endpoint is touched, so a list is
        // never restored up to the bad entry.
        BINDING_TRY(std::vector<AudioRenderMuteState> states,
                    binding::js_array_to_vec<AudioRenderMuteState>(env, call.args[0], js_to_mute_state));
        auto job = guarded_job<std::monostate>([states = std::move(states)]() mutable -> Result<std::monostate> {
          // The states are moved out of the capture, which leaves it spent after this run. Success
          // carries no data, hence the monostate that convert_undefined receives.
          BINDING_CHECK(restore_render_mute_states(std::move(states), stderr_sink()));
          return std::monostate{};
        });
        return binding::promise_from_job<std::monostate, binding::convert_undefined>(
            env, binding::PromiseFamily::Deferred, std::move(job), std::move(release));
      });
}

// The three module functions read none of the call's arguments.
template <Result<bool> (*Work)(const LineSink&)>
napi_value run_mute_function(napi_env env) {
  // Runs on the calling thread, so JavaScript is blocked until Work returns. Work is a template
  // argument, which gives each exported function its own instantiation with the signature checked
  // at compile time.
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(bool result, Work(stderr_sink()));
    // A false result is an ordinary answer; failures travel in the Result and have already left
    // through BINDING_TRY.
    return binding::bool_to_js_value(env, result);
  });
}

}  // namespace

// These three go through run_sync, not run_held_method, so they need no AudioTool instance and
// return a boolean instead of a promise.
napi_value is_audio_muted(napi_env env, napi_callback_info) { return run_mute_function<is_audio_muted_now>(env); }
napi_value mute_audio(napi_env env, napi_callback_info) { return run_mute_function<mute_audio_now>(env); }
napi_value unmute_audio(napi_env env, napi_callback_info) { return run_mute_function<unmute_audio_now>(env); }

// The class members as JavaScript sees them: the strings are the public names, so changing one
// breaks callers even though the C++ still builds. isAudioMuted, muteAudio and unmuteAudio do not
// belong here, being module functions.
std::vector<binding::PropertyRecord> audio_tool_properties() {
  return {binding::constructor(binding::construct_instance<AudioTool>),
          binding::method("getWasapiDevices", get_wasapi_devices),
          binding::method("matchRecorderDeviceByWasapiId", audio_tool_match_recorder_device_by_wasapi_id),
          binding::method("muteAllRenderDevices", mute_all_render_devices),
          binding::method("restoreRenderDeviceMuteStates", restore_render_device_mute_states),
          binding::method("startDeviceWatcher", audio_tool_start_device_watcher),
          binding::method("stopDeviceWatcher", audio_tool_stop_device_watcher)};
}

}  // namespace audio_tool
