// AudioTool.matchRecorderDeviceByWasapiId: which of the recorder's input devices belongs to an
// endpoint, as a DeviceMatchResult whose names are omitted (never null) when there is none.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/instance.h"
#include "module/promise.h"
#include "platform/com.h"
#include "windows/audio_tool/audio_tool.h"
#include "windows/audio_tool/endpoints.h"
#include "windows/audio_tool/recorder_match.h"

namespace audio_tool {

namespace {

using binding::Result;

// Carries three outcomes. An unknown id has ok false, flow "unknown" and no names; a listed
// endpoint without a match has ok false and wasapi_name; a match has ok true and both names. All
// three resolve the promise, and only a failed Result rejects it.
struct DeviceMatchResult {
  bool ok = false;
  std::string message;
  std::string wasapi_id;
  std::string flow;
  std::optional<std::string> wasapi_name;
  std::optional<std::string> recorder_device_name;
};

Result<DeviceMatchResult> match_recorder_device_by_wasapi_id_job(const std::string& id) {
  std::optional<WasapiDevice> listed;
  {
    // The block limits the apartment to the listing. What leaves it in `listed` is strings and
    // flags, with no COM reference that would need the guard.
    BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
    BINDING_TRY(std::vector<WasapiDevice> devices, list_wasapi_devices(EndpointFlowSelector::All));
    for (WasapiDevice& device : devices) {
      // An exact, case-sensitive comparison. The list holds active endpoints only, so the id of an
      // unplugged device ends up as not found.
      if (device.id == id) {
        listed = std::move(device);
        break;
      }
    }
  }  // the guard ends before any matching
  DeviceMatchResult result;
  if (!listed) {
    result.message = "WASAPI device id not found";
    result.wasapi_id = id;
    result.flow = "unknown";
    return result;
  }
  // Reached only for a listed id. An error here fails the job, while an empty optional becomes an
  // ordinary result with ok false.
  BINDING_TRY(std::optional<MatchedInputDevice> matched, match_recorder_input_device(id));
  result.wasapi_id = listed->id;
  result.flow = listed->flow;
  result.wasapi_name = listed->name;
  if (!matched) {
    result.message = "Recorder device match not found or ambiguous duplicates";
    return result;
  }
  // Only the name is needed from here on, so the device is let go on the job's thread before the
  // result is filled in.
  matched->device.reset();
  result.ok = true;
  result.message = "Matched recorder device";
  result.recorder_device_name = std::move(matched->name);
  return result;
}

Result<napi_value> device_match_result_to_js(napi_env env, DeviceMatchResult& result) {
  BINDING_TRY(napi_value ok, binding::bool_to_js_value(env, result.ok));
  BINDING_TRY(napi_value message, binding::str_to_js_value(env, result.message));
  BINDING_TRY(napi_value wasapi_id, binding::str_to_js_value(env, result.wasapi_id));
  BINDING_TRY(napi_value flow, binding::str_to_js_value(env, result.flow));
  BINDING_TRY(napi_value object, binding::create_js_object_with_properties(
                                     env, {{"ok", ok}, {"message", message}, {"wasapiId", wasapi_id}, {"flow", flow}}));
  // The object has four properties for an unknown id, five with wasapiName when nothing matched,
  // and six after a match.
  if (result.wasapi_name) BINDING_CHECK(binding::set_optional_string_field(env, object, "wasapiName", result.wasapi_name));
  if (result.recorder_device_name)
    BINDING_CHECK(binding::set_optional_string_field(env, object, "recorderDeviceName", result.recorder_device_name));
  return object;
}

}  // namespace

// matchRecorderDeviceByWasapiId(id): an id that is not a string throws before the promise exists.
napi_value audio_tool_match_recorder_device_by_wasapi_id(napi_env env, napi_callback_info info) {
  return binding::run_held_method<AudioTool, 1>(
      env, info, [](napi_env env, AudioTool&, const binding::CallInfo& call,
                      std::function<void(napi_env)> release) -> Result<napi_value> {
        BINDING_TRY(std::string id, binding::js_value_to_string(env, call.args[0]));
        // The job owns its copy of the id, since it runs after this call's arguments are gone.
        std::function<Result<DeviceMatchResult>()> job = [id = std::move(id)] {
          return match_recorder_device_by_wasapi_id_job(id);
        };
        return binding::promise_from_job<DeviceMatchResult, device_match_result_to_js>(
            env, binding::PromiseFamily::Deferred, std::move(job), std::move(release));
      });
}

}  // namespace audio_tool
