// Recorder configuration and device queries: setConfig, setDeviceInfo, getDevice, getDevicesInfo,
// getState, and the device lookups they share with start.
#include <utility>
#include <variant>
#include <vector>

#include "windows/recorder/recorder.h"

namespace recorder {

namespace {

using binding::Result;

binding::BindingError listing_error(const audio_stream::Error& error) {
  return binding::generic_failure("A backend-specific error has occurred: " + error.description);
}

std::optional<std::string> name_of(const audio_stream::DeviceHandle& device) {
  audio_stream::Outcome<std::string> name = audio_stream::device_name(device);
  if (name.index() != 0) return std::nullopt;
  return std::move(std::get<0>(name));
}

// The default input device's name, when there is a default device and its name can be read.
std::optional<std::string> default_device_name() {
  std::optional<audio_stream::DeviceHandle> device = audio_stream::default_input_device();
  if (!device) return std::nullopt;
  return name_of(*device);
}

struct Named {
  std::string name;
  audio_stream::DeviceHandle device;
};

}  // namespace

binding::Result<napi_value> operation_result_to_js(napi_env env, bool ok, const std::string& message) {
  BINDING_TRY(napi_value ok_value, binding::bool_to_js_value(env, ok));
  BINDING_TRY(napi_value message_value, binding::str_to_js_value(env, message));
  return binding::create_js_object_with_properties(env, {{"ok", ok_value}, {"message", message_value}});
}

Result<RecorderFormat> parse_recorder_format(std::string_view text) {
  std::optional<RecorderFormat> format = format_from_text(text);
  if (!format) return binding::generic_failure(unsupported_format_message(text));
  return *format;
}

Result<std::optional<ResolvedDevice>> find_input_device_by_name(const std::string& name) {
  const std::optional<std::string> default_name = default_device_name();
  audio_stream::Outcome<std::vector<audio_stream::DeviceHandle>> listed = audio_stream::input_devices();
  if (listed.index() != 0) return listing_error(std::get<1>(listed));
  for (audio_stream::DeviceHandle& device : std::get<0>(listed)) {
    std::optional<std::string> device_name = name_of(device);
    if (!device_name || *device_name != name) continue;
    ResolvedDevice found;
    found.name = name_of(device).value_or(name);
    found.is_default = default_name && *default_name == found.name;
    found.device = std::move(device);
    return std::optional<ResolvedDevice>(std::move(found));
  }
  return std::optional<ResolvedDevice>();
}

Result<ResolvedDevice> resolve_recording_device(const Recorder& recorder) {
  if (recorder.cached_device) {
    ResolvedDevice resolved;
    resolved.device = recorder.cached_device;
    resolved.name = name_of(resolved.device).value_or("selected");
    const std::optional<std::string> default_name = default_device_name();
    resolved.is_default = default_name && *default_name == resolved.name;
    return resolved;
  }
  // The chosen name, else the configured one; a name that matches nothing means the default device.
  const std::optional<std::string>& wanted = recorder.desired_device ? recorder.desired_device : recorder.config.device;
  if (wanted) {
    Result<std::optional<ResolvedDevice>> found = find_input_device_by_name(*wanted);
    if (!found.ok()) return std::move(found.error());
    if (found.value().has_value()) return std::move(found.value().value());
  }
  std::optional<audio_stream::DeviceHandle> device = audio_stream::default_input_device();
  if (!device) return binding::generic_failure("No available input device");
  ResolvedDevice resolved;
  resolved.name = name_of(*device).value_or("default");
  resolved.device = std::move(*device);
  resolved.is_default = true;
  return resolved;
}

Result<napi_value> recorder_set_config(napi_env env, Recorder& recorder, napi_value object) {
  constexpr const char* kType = "RecorderConfig";
  RecorderConfig config;
  BINDING_TRY(config.device, binding::on_field(binding::optional_string_field(env, object, "device"), kType, "device"));
  BINDING_TRY(config.sample_rate,
              binding::on_field(binding::optional_u32_field(env, object, "sampleRate"), kType, "sampleRate"));
  BINDING_TRY(config.channels,
              binding::on_field(binding::optional_u16_field(env, object, "channels"), kType, "channels"));
  BINDING_TRY(config.format, binding::on_field(binding::optional_string_field(env, object, "format"), kType, "format"));

  recorder.cached_device.reset();
  if (config.format) BINDING_CHECK(parse_recorder_format(*config.format));
  if (config.device) {
    BINDING_TRY(std::optional<ResolvedDevice> found, find_input_device_by_name(*config.device));
    if (!found) return operation_result_to_js(env, false, "Device not found: " + *config.device);
    recorder.desired_device = found->name;
  }
  recorder.config = std::move(config);
  return operation_result_to_js(env, true, "Config set");
}

Result<napi_value> recorder_set_device_info(napi_env env, Recorder& recorder, napi_value value) {
  BINDING_TRY(std::optional<std::string> name, binding::js_value_to_optional_string(env, value));
  recorder.cached_device.reset();
  if (!name) {
    recorder.desired_device.reset();
    recorder.config.device.reset();
    return operation_result_to_js(env, true, "Device cleared");
  }
  BINDING_TRY(std::optional<ResolvedDevice> found, find_input_device_by_name(*name));
  if (!found) return operation_result_to_js(env, false, "Device not found: " + *name);
  recorder.desired_device = found->name;
  recorder.config.device = found->name;
  return operation_result_to_js(env, true,
                                "Device set: " + found->name + " (default=" + (found->is_default ? "true" : "false") + ")");
}

namespace {

Result<napi_value> device_info_to_js(napi_env env, const std::string& name, bool is_default) {
  BINDING_TRY(napi_value name_value, binding::str_to_js_value(env, name));
  BINDING_TRY(napi_value default_value, binding::bool_to_js_value(env, is_default));
  return binding::create_js_object_with_properties(env, {{"name", name_value}, {"isDefault", default_value}});
}

}  // namespace

Result<napi_value> recorder_get_device(napi_env env, Recorder& recorder) {
  BINDING_TRY(ResolvedDevice resolved, resolve_recording_device(recorder));
  recorder.active_device = resolved.name;
  resolved.device.reset();
  return device_info_to_js(env, resolved.name, resolved.is_default);
}

Result<napi_value> recorder_get_devices_info(napi_env env, Recorder&) {
  const std::optional<std::string> default_name = default_device_name();
  audio_stream::Outcome<std::vector<audio_stream::DeviceHandle>> listed = audio_stream::input_devices();
  if (listed.index() != 0) return listing_error(std::get<1>(listed));
  std::vector<std::pair<std::string, bool>> collected;
  for (audio_stream::DeviceHandle& device : std::get<0>(listed)) {
    std::optional<std::string> name = name_of(device);
    device.reset();
    if (!name) continue;
    const bool is_default = default_name && *default_name == *name;
    collected.emplace_back(std::move(*name), is_default);
  }
  return binding::vec_to_js_array(env, collected, [](napi_env e, const std::pair<std::string, bool>& item) {
    return device_info_to_js(e, item.first, item.second);
  });
}

Result<napi_value> recorder_get_state(napi_env env, Recorder& recorder) {
  BINDING_TRY(napi_value config, binding::create_js_object_with_properties(env, {}));
  if (recorder.config.device) {
    BINDING_TRY(napi_value v, binding::str_to_js_value(env, *recorder.config.device));
    BINDING_CHECK(binding::set_property(env, config, "device", v));
  }
  if (recorder.config.sample_rate) {
    BINDING_TRY(napi_value v, binding::u32_to_js_value(env, *recorder.config.sample_rate));
    BINDING_CHECK(binding::set_property(env, config, "sampleRate", v));
  }
  if (recorder.config.channels) {
    BINDING_TRY(napi_value v, binding::u16_to_js_value(env, *recorder.config.channels));
    BINDING_CHECK(binding::set_property(env, config, "channels", v));
  }
  if (recorder.config.format) {
    BINDING_TRY(napi_value v, binding::str_to_js_value(env, *recorder.config.format));
    BINDING_CHECK(binding::set_property(env, config, "format", v));
  }
  BINDING_TRY(napi_value state, binding::create_js_object_with_properties(env, {{"config", config}}));
  if (recorder.desired_device) {
    BINDING_TRY(napi_value v, binding::str_to_js_value(env, *recorder.desired_device));
    BINDING_CHECK(binding::set_property(env, state, "desiredDevice", v));
  }
  if (recorder.active_device) {
    BINDING_TRY(napi_value v, binding::str_to_js_value(env, *recorder.active_device));
    BINDING_CHECK(binding::set_property(env, state, "activeDevice", v));
  }
  if (recorder.active_sample_rate) {
    BINDING_TRY(napi_value v, binding::u32_to_js_value(env, *recorder.active_sample_rate));
    BINDING_CHECK(binding::set_property(env, state, "activeSampleRate", v));
  }
  if (recorder.active_channels) {
    BINDING_TRY(napi_value v, binding::u16_to_js_value(env, *recorder.active_channels));
    BINDING_CHECK(binding::set_property(env, state, "activeChannels", v));
  }
  if (recorder.active_format) {
    BINDING_CHECK(binding::set_optional_string_field(env, state, "activeFormat",
                                                     std::string(format_label(*recorder.active_format))));
  }
  if (recorder.started_at_ms) {
    BINDING_TRY(napi_value v, binding::i64_to_js_value(env, *recorder.started_at_ms));
    BINDING_CHECK(binding::set_property(env, state, "startedAtMs", v));
  }
  return state;
}

}  // namespace recorder
