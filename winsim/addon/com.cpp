// COM and Core Audio controls for JavaScript tests: apartments, classes, failures of COM methods,
// live COM resources, and the audio endpoints.
#include <string>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"

using namespace binding;

namespace {

Result<HRESULT> js_to_hresult(napi_env env, napi_value value) {
  BINDING_TRY(double code, js_value_to_f64(env, value));
  return static_cast<HRESULT>(static_cast<uint32_t>(static_cast<int64_t>(code)));
}

Result<std::optional<std::u16string>> optional_wide_field(napi_env env, napi_value object, const char* field) {
  BINDING_TRY(std::optional<std::string> text, optional_string_field(env, object, field));
  if (!text) return std::optional<std::u16string>();
  return std::optional<std::u16string>(platform::utf8_to_utf16(*text));
}

Result<EDataFlow> js_to_flow(napi_env env, napi_value value) {
  BINDING_TRY(std::string flow, js_value_to_string(env, value));
  if (flow == "render") return eRender;
  if (flow == "capture") return eCapture;
  return new_error(napi_invalid_arg, "flow must be 'render' or 'capture'");
}

Result<winsim::EndpointSpec> js_to_endpoint(napi_env env, napi_value object) {
  winsim::EndpointSpec spec;
  BINDING_TRY(std::optional<napi_value> id, get_optional_property(env, object, "id"));
  if (!id) return new_error(napi_invalid_arg, "an endpoint needs an id");
  BINDING_TRY(std::string id_text, js_value_to_string(env, *id));
  spec.id = platform::utf8_to_utf16(id_text);
  BINDING_TRY(std::optional<napi_value> flow, get_optional_property(env, object, "flow"));
  if (flow) {
    BINDING_TRY(spec.flow, js_to_flow(env, *flow));
  }
  BINDING_TRY(std::optional<uint32_t> state, optional_u32_field(env, object, "state"));
  if (state) spec.state = *state;
  BINDING_TRY(spec.friendly_name, optional_wide_field(env, object, "friendlyName"));
  BINDING_TRY(spec.interface_name, optional_wide_field(env, object, "interfaceName"));
  BINDING_TRY(spec.endpoint_name, optional_wide_field(env, object, "endpointName"));
  BINDING_TRY(std::optional<bool> muted, optional_bool_field(env, object, "muted"));
  spec.muted = muted.value_or(false);
  BINDING_TRY(std::optional<napi_value> format, get_optional_property(env, object, "format"));
  if (format) {
    BINDING_TRY(std::optional<uint16_t> channels, optional_u16_field(env, *format, "channels"));
    BINDING_TRY(std::optional<uint32_t> rate, optional_u32_field(env, *format, "sampleRate"));
    BINDING_TRY(std::optional<uint16_t> bits, optional_u16_field(env, *format, "bits"));
    BINDING_TRY(std::optional<bool> is_float, optional_bool_field(env, *format, "float"));
    if (channels) spec.format.channels = *channels;
    if (rate) spec.format.sample_rate = *rate;
    if (bits) spec.format.bits = *bits;
    if (is_float) spec.format.is_float = *is_float;
  }
  return spec;
}

const char* apartment_name(winsim::Apartment model) {
  switch (model) {
    case winsim::Apartment::STA:
      return "sta";
    case winsim::Apartment::MTA:
      return "mta";
    default:
      return "none";
  }
}

}  // namespace

// setAudioEndpoints([{ id, flow: 'render' | 'capture', state, friendlyName, interfaceName,
// endpointName, muted, format: { channels, sampleRate, bits, float } }]): the system's endpoints,
// in collection order; every default is cleared.
WINSIM_CONTROL_FUNCTION("setAudioEndpoints", control_set_audio_endpoints) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  bool is_array = false;
  if (napi_is_array(env, call.args[0], &is_array) != napi_ok || !is_array)
    return new_error(napi_array_expected, "expected an array of endpoints");
  uint32_t length = 0;
  napi_get_array_length(env, call.args[0], &length);
  std::vector<winsim::EndpointSpec> endpoints;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element;
    napi_get_element(env, call.args[0], i, &element);
    BINDING_TRY(winsim::EndpointSpec spec, js_to_endpoint(env, element));
    endpoints.push_back(std::move(spec));
  }
  winsim::set_audio_endpoints(std::move(endpoints));
  return undefined_js_value(env);
}

// setDefaultAudioEndpoint(flow, id | null): the flow's default for every role.
WINSIM_CONTROL_FUNCTION("setDefaultAudioEndpoint", control_set_default_audio_endpoint) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(EDataFlow flow, js_to_flow(env, call.args[0]));
  BINDING_TRY(std::optional<std::string> id, js_value_to_optional_string(env, call.args[1]));
  std::optional<std::u16string> wide;
  if (id) wide = platform::utf8_to_utf16(*id);
  winsim::set_default_audio_endpoint(flow, wide);
  return undefined_js_value(env);
}

// audioEndpointMuted(id): the endpoint's mute state, or null when there is no such endpoint.
WINSIM_CONTROL_FUNCTION("audioEndpointMuted", control_audio_endpoint_muted) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  std::optional<bool> muted = winsim::audio_endpoint_muted(platform::utf8_to_utf16(id));
  if (!muted) return null_js_value(env);
  return bool_to_js_value(env, *muted);
}

WINSIM_CONTROL_FUNCTION("setAudioEndpointMuted", control_set_audio_endpoint_muted) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(bool muted, js_value_to_bool(env, call.args[1]));
  winsim::set_audio_endpoint_muted(platform::utf8_to_utf16(id), muted);
  return undefined_js_value(env);
}

// injectComFailure(call, hresult, description = none, times = 1, skip = 0): see control_com.h for
// the call names ("IMMDevice::Activate", "IMMDevice::Activate@<endpoint id>", ...).
WINSIM_CONTROL_FUNCTION("injectComFailure", control_inject_com_failure) {
  size_t argc = 5;
  napi_value args[5];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (argc < 2) return new_error(napi_invalid_arg, "injectComFailure(call, hresult, description, times, skip)");
  BINDING_TRY(std::string call, js_value_to_string(env, args[0]));
  BINDING_TRY(HRESULT hr, js_to_hresult(env, args[1]));
  std::optional<std::u16string> description;
  if (argc > 2) {
    BINDING_TRY(std::optional<std::string> text, js_value_to_optional_string(env, args[2]));
    if (text) description = platform::utf8_to_utf16(*text);
  }
  int times = 1, skip = 0;
  if (argc > 3) {
    BINDING_TRY(int32_t t, js_value_to_i32(env, args[3]));
    times = t;
  }
  if (argc > 4) {
    BINDING_TRY(int32_t s, js_value_to_i32(env, args[4]));
    skip = s;
  }
  winsim::inject_com_failure(call, hr, description, times, skip);
  return undefined_js_value(env);
}

// setComClass(name, 'registered' | 'notRegistered' | 'nullObject')
WINSIM_CONTROL_FUNCTION("setComClass", control_set_com_class) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string name, js_value_to_string(env, call.args[0]));
  BINDING_TRY(std::string mode, js_value_to_string(env, call.args[1]));
  winsim::ClassRegistration registration = winsim::ClassRegistration::Registered;
  if (mode == "notRegistered")
    registration = winsim::ClassRegistration::NotRegistered;
  else if (mode == "nullObject")
    registration = winsim::ClassRegistration::NullObject;
  else if (mode != "registered")
    return new_error(napi_invalid_arg, "unknown class registration");
  winsim::set_com_class(name, registration);
  return undefined_js_value(env);
}

// enterApartment('sta' | 'mta' | 'none'): CoInitializeEx on the JavaScript thread (its HRESULT), or
// takes the thread out of its apartment.
WINSIM_CONTROL_FUNCTION("enterApartment", control_enter_apartment) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string model, js_value_to_string(env, call.args[0]));
  winsim::Apartment apartment = winsim::Apartment::None;
  if (model == "sta")
    apartment = winsim::Apartment::STA;
  else if (model == "mta")
    apartment = winsim::Apartment::MTA;
  else if (model != "none")
    return new_error(napi_invalid_arg, "apartment must be 'sta', 'mta' or 'none'");
  return f64_to_js_value(env, static_cast<double>(static_cast<uint32_t>(winsim::enter_apartment(apartment))));
}

// apartment(): { model, inits } of the JavaScript thread.
WINSIM_CONTROL_FUNCTION("apartment", control_apartment) {
  const winsim::ThreadApartment apartment = winsim::current_apartment();
  BINDING_TRY(napi_value model, str_to_js_value(env, apartment_name(apartment.model)));
  BINDING_TRY(napi_value inits, u32_to_js_value(env, apartment.inits));
  return create_js_object_with_properties(env, {{"model", model}, {"inits", inits}});
}

// otherApartments(): how many threads other than the JavaScript thread are in an apartment.
WINSIM_CONTROL_FUNCTION("otherApartments", control_other_apartments) {
  auto all = winsim::apartments();
  all.erase(GetCurrentThreadId());
  return u32_to_js_value(env, static_cast<uint32_t>(all.size()));
}

// liveComResources(): { kind: count } of the live COM objects, BSTRs, SAFEARRAYs, PROPVARIANTs and
// task-memory blocks.
WINSIM_CONTROL_FUNCTION("liveComResources", control_live_com_resources) {
  return winsim_control::counts_to_js(env, winsim::live_com_resources());
}
