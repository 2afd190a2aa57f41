// Option-record conversion through the binding layer's field routines, for the conversion table test.
#include "addon.h"
#include "module/binding.h"

namespace binding_test {

namespace {

using namespace binding;

// readTestOptions(options): reads `count` (u32), `channels` (u16), `enabled` (bool), `gain` (f64)
// and `label` (string) in that order; answers null for absent options, else an object of the fields
// that were present.
napi_value read_test_options(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(bool absent, is_nullish(env, call.args[0]));
    if (absent) return null_js_value(env);
    const napi_value options = call.args[0];
    BINDING_TRY(auto count, on_field(optional_u32_field(env, options, "count"), "TestOptions", "count"));
    BINDING_TRY(auto channels, on_field(optional_u16_field(env, options, "channels"), "TestOptions", "channels"));
    BINDING_TRY(auto enabled, on_field(optional_bool_field(env, options, "enabled"), "TestOptions", "enabled"));
    BINDING_TRY(auto gain, on_field(optional_f64_field(env, options, "gain"), "TestOptions", "gain"));
    BINDING_TRY(auto label, on_field(optional_string_field(env, options, "label"), "TestOptions", "label"));
    BINDING_TRY(napi_value out, create_js_object_with_properties(env, {}));
    if (count) {
      BINDING_TRY(napi_value v, u32_to_js_value(env, *count));
      BINDING_CHECK(set_property(env, out, "count", v));
    }
    if (channels) {
      BINDING_TRY(napi_value v, u16_to_js_value(env, *channels));
      BINDING_CHECK(set_property(env, out, "channels", v));
    }
    if (enabled) {
      BINDING_TRY(napi_value v, bool_to_js_value(env, *enabled));
      BINDING_CHECK(set_property(env, out, "enabled", v));
    }
    if (gain) {
      BINDING_TRY(napi_value v, f64_to_js_value(env, *gain));
      BINDING_CHECK(set_property(env, out, "gain", v));
    }
    if (label) {
      BINDING_TRY(napi_value v, str_to_js_value(env, *label));
      BINDING_CHECK(set_property(env, out, "label", v));
    }
    return out;
  });
}

// toBuffer(text): the text's bytes as a Buffer, through buffer_to_js_value.
napi_value to_buffer(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(std::string text, js_value_to_string(env, call.args[0]));
    return buffer_to_js_value(env, std::vector<uint8_t>(text.begin(), text.end()));
  });
}

}  // namespace

std::vector<Function> conversion_functions() {
  return {{"readTestOptions", read_test_options}, {"toBuffer", to_buffer}};
}

}  // namespace binding_test
