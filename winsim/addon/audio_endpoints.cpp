// Controls of winsim's Core Audio endpoints and COM apartments for JavaScript tests.
#include <string>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"

using namespace binding;

namespace {

Result<EDataFlow> flow_from(const std::string& flow) {
  if (flow == "capture") return eCapture;
  if (flow == "render") return eRender;
  return generic_failure("flow must be `capture` or `render`");
}

// { id, flow, state?, friendlyName?, channels?, sampleRate?, bits?, isFloat?, extensible? }
Result<winsim::EndpointSpec> endpoint_from(napi_env env, napi_value object) {
  winsim::EndpointSpec spec;
  BINDING_TRY(std::optional<std::string> id, optional_string_field(env, object, "id"));
  BINDING_TRY(std::optional<std::string> flow, optional_string_field(env, object, "flow"));
  if (!id || !flow) return generic_failure("an endpoint needs its id and flow");
  spec.id = platform::utf8_to_utf16(*id);
  BINDING_TRY(spec.flow, flow_from(*flow));
  BINDING_TRY(std::optional<uint32_t> state, optional_u32_field(env, object, "state"));
  spec.state = state.value_or(DEVICE_STATE_ACTIVE);
  BINDING_TRY(std::optional<std::string> name, optional_string_field(env, object, "friendlyName"));
  if (name) spec.friendly_name = platform::utf8_to_utf16(*name);
  BINDING_TRY(std::optional<uint32_t> channels, optional_u32_field(env, object, "channels"));
  BINDING_TRY(std::optional<uint32_t> rate, optional_u32_field(env, object, "sampleRate"));
  BINDING_TRY(std::optional<uint32_t> bits, optional_u32_field(env, object, "bits"));
  BINDING_TRY(std::optional<bool> is_float, optional_bool_field(env, object, "isFloat"));
  BINDING_TRY(std::optional<bool> extensible, optional_bool_field(env, object, "extensible"));
  if (channels) spec.format.channels = static_cast<WORD>(*channels);
  if (rate) spec.format.sample_rate = *rate;
  if (bits) spec.format.bits = static_cast<WORD>(*bits);
  if (is_float) spec.format.is_float = *is_float;
  if (extensible) spec.format.extensible = *extensible;
  return spec;
}

}  // namespace

// setAudioEndpoints([endpoint, ...]) in collection order; clears the defaults.
WINSIM_CONTROL_FUNCTION("setAudioEndpoints", control_set_audio_endpoints) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  uint32_t length = 0;
  if (napi_get_array_length(env, call.args[0], &length) != napi_ok) return generic_failure("endpoints must be an array");
  std::vector<winsim::EndpointSpec> endpoints;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value entry;
    if (napi_get_element(env, call.args[0], i, &entry) != napi_ok) return generic_failure("cannot read an endpoint");
    BINDING_TRY(winsim::EndpointSpec spec, endpoint_from(env, entry));
    endpoints.push_back(std::move(spec));
  }
  winsim::set_audio_endpoints(std::move(endpoints));
  return undefined_js_value(env);
}

// setDefaultAudioEndpoint(flow, id | null), for every role.
WINSIM_CONTROL_FUNCTION("setDefaultAudioEndpoint", control_set_default_audio_endpoint) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string flow, js_value_to_string(env, call.args[0]));
  BINDING_TRY(EDataFlow data_flow, flow_from(flow));
  BINDING_TRY(std::optional<std::string> id, js_value_to_optional_string(env, call.args[1]));
  std::optional<std::u16string> wide;
  if (id) wide = platform::utf8_to_utf16(*id);
  winsim::set_default_audio_endpoint(data_flow, wide);
  return undefined_js_value(env);
}

// setAudioEndpointState(id, state)
WINSIM_CONTROL_FUNCTION("setAudioEndpointState", control_set_audio_endpoint_state) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(uint32_t state, js_value_to_u32(env, call.args[1]));
  winsim::set_audio_endpoint_state(platform::utf8_to_utf16(id), state);
  return undefined_js_value(env);
}

// comApartment(): the calling thread's apartment as "none" | "sta" | "mta" with its init count.
WINSIM_CONTROL_FUNCTION("comApartment", control_com_apartment) {
  const winsim::ThreadApartment apartment = winsim::current_apartment();
  const char* model = apartment.model == winsim::Apartment::STA   ? "sta"
                      : apartment.model == winsim::Apartment::MTA ? "mta"
                                                                  : "none";
  BINDING_TRY(napi_value model_value, str_to_js_value(env, model));
  BINDING_TRY(napi_value inits, u32_to_js_value(env, apartment.inits));
  return create_js_object_with_properties(env, {{"model", model_value}, {"inits", inits}});
}

// enterComApartment("sta" | "mta" | "none") -> HRESULT as a number
WINSIM_CONTROL_FUNCTION("enterComApartment", control_enter_com_apartment) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string model, js_value_to_string(env, call.args[0]));
  const winsim::Apartment apartment = model == "sta"   ? winsim::Apartment::STA
                                      : model == "mta" ? winsim::Apartment::MTA
                                                       : winsim::Apartment::None;
  return f64_to_js_value(env, static_cast<double>(static_cast<uint32_t>(winsim::enter_apartment(apartment))));
}

// injectComFailure(call, hresult, description | null, times = 1, skip = 0)
WINSIM_CONTROL_FUNCTION("injectComFailure", control_inject_com_failure) {
  size_t argc = 5;
  napi_value args[5];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  BINDING_TRY(std::string name, js_value_to_string(env, args[0]));
  BINDING_TRY(double hr, js_value_to_f64(env, args[1]));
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
  winsim::inject_com_failure(name, static_cast<HRESULT>(static_cast<uint32_t>(static_cast<int64_t>(hr))), description,
                             times, skip);
  return undefined_js_value(env);
}

// liveComResources(): { kind: count }
WINSIM_CONTROL_FUNCTION("liveComResources", control_live_com_resources) {
  BINDING_TRY(napi_value object, create_js_object_with_properties(env, {}));
  for (const auto& [kind, count] : winsim::live_com_resources()) {
    BINDING_TRY(napi_value value, f64_to_js_value(env, static_cast<double>(count)));
    BINDING_CHECK(set_property(env, object, kind.c_str(), value));
  }
  return object;
}
