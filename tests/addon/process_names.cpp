// The process-name routes of getFocusWindow, reached for any process id.
#include "addon.h"
#include "module/binding.h"
#include "windows/ui_auto/process_name.h"

namespace binding_test {

namespace {

using namespace binding;

// processName(pid): the name getFocusWindow gives for a focus in that process ("" for none).
napi_value process_name(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(uint32_t pid, js_value_to_u32(env, call.args[0]));
    return str_to_js_value(env, ui_auto::process_name_for_pid(pid));
  });
}

// processImageName(pid): the image route alone, or null when it gives no name.
napi_value process_image_name(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(uint32_t pid, js_value_to_u32(env, call.args[0]));
    return optional_string_to_js_value(env, ui_auto::process_image_name(pid));
  });
}

// processListName(pid): the list route alone.
napi_value process_list_name(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(uint32_t pid, js_value_to_u32(env, call.args[0]));
    return str_to_js_value(env, ui_auto::process_list_name(pid));
  });
}

}  // namespace

std::vector<Function> process_name_functions() {
  return {{"processName", process_name}, {"processImageName", process_image_name}, {"processListName", process_list_name}};
}

}  // namespace binding_test
