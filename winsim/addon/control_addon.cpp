#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control.h"

namespace winsim_control {

namespace {
std::vector<std::pair<const char*, napi_callback>>& functions() {
  static auto* list = new std::vector<std::pair<const char*, napi_callback>>();
  return *list;
}
}  // namespace

void add_function(const char* name, napi_callback handler) { functions().emplace_back(name, handler); }

binding::Result<napi_value> counts_to_js(napi_env env, const std::map<std::string, int64_t>& counts) {
  std::vector<binding::Property> props;
  props.reserve(counts.size());
  for (const auto& [kind, count] : counts) {
    BINDING_TRY(napi_value n, binding::f64_to_js_value(env, static_cast<double>(count)));
    props.push_back({kind.c_str(), n});
  }
  return binding::create_js_object_with_properties(env, props);
}

}  // namespace winsim_control

using namespace binding;

WINSIM_CONTROL_FUNCTION("reset", control_reset) {
  winsim::reset();
  return undefined_js_value(env);
}

// injectFailure(call, code, times = 1, skip = 0)
WINSIM_CONTROL_FUNCTION("injectFailure", control_inject_failure) {
  size_t argc = 4;
  napi_value args[4];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  BINDING_TRY(std::string call, js_value_to_string(env, args[0]));
  BINDING_TRY(double code, js_value_to_f64(env, args[1]));
  int times = 1, skip = 0;
  if (argc > 2) {
    BINDING_TRY(int32_t t, js_value_to_i32(env, args[2]));
    times = t;
  }
  if (argc > 3) {
    BINDING_TRY(int32_t s, js_value_to_i32(env, args[3]));
    skip = s;
  }
  winsim::inject_failure(call, static_cast<uint32_t>(static_cast<int64_t>(code)), times, skip);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("clearFailures", control_clear_failures) {
  winsim::clear_failures();
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("callCount", control_call_count) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string name, js_value_to_string(env, call.args[0]));
  return f64_to_js_value(env, static_cast<double>(winsim::call_count(name)));
}

WINSIM_CONTROL_FUNCTION("useVirtualClock", control_use_virtual_clock) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(bool on, js_value_to_bool(env, call.args[0]));
  winsim::use_virtual_clock(on);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("advanceClock", control_advance_clock) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(double ms, js_value_to_f64(env, call.args[0]));
  winsim::advance_clock(static_cast<uint64_t>(ms));
  return undefined_js_value(env);
}

// setSystemTime(unixMs): the virtual clock's system time from now on (virtual mode only).
WINSIM_CONTROL_FUNCTION("setSystemTime", control_set_system_time) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(double ms, js_value_to_f64(env, call.args[0]));
  winsim::set_virtual_system_time(static_cast<int64_t>(ms));
  return undefined_js_value(env);
}

// driveClock(stepMs): winsim moves the virtual clock by stepMs for every sleep begun (0: stops).
WINSIM_CONTROL_FUNCTION("driveClock", control_drive_clock) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(uint32_t ms, js_value_to_u32(env, call.args[0]));
  winsim::drive_clock(ms);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("now", control_now) { return f64_to_js_value(env, static_cast<double>(winsim::now_ms())); }

// sleepCalls(): the Sleep calls begun on the virtual clock so far.
WINSIM_CONTROL_FUNCTION("sleepCalls", control_sleep_calls) {
  return f64_to_js_value(env, static_cast<double>(winsim::sleep_calls()));
}

// setSystemMessage(code, text | null)
WINSIM_CONTROL_FUNCTION("setSystemMessage", control_set_system_message) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(double code, js_value_to_f64(env, call.args[0]));
  BINDING_TRY(std::optional<std::string> text, js_value_to_optional_string(env, call.args[1]));
  std::optional<std::u16string> wide;
  if (text) wide = platform::utf8_to_utf16(*text);
  winsim::set_system_message(static_cast<uint32_t>(static_cast<int64_t>(code)), wide);
  return undefined_js_value(env);
}

// liveObjects(): { kind: count } of the simulated objects not yet released.
WINSIM_CONTROL_FUNCTION("liveObjects", control_live_objects) {
  return winsim_control::counts_to_js(env, winsim::live_objects());
}

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  // A name defined by two files would leave one of them unreachable, by link order.
  std::set<std::string_view> names;
  for (auto& [name, handler] : winsim_control::functions()) {
    if (!names.insert(name).second) {
      napi_throw_error(env, nullptr, (std::string("control function defined twice: ") + name).c_str());
      return nullptr;
    }
  }
  for (auto& [name, handler] : winsim_control::functions()) {
    napi_value fn;
    napi_create_function(env, name, NAPI_AUTO_LENGTH, handler, nullptr, &fn);
    napi_set_named_property(env, exports, name, fn);
  }
  return exports;
}
