// The free JavaScript functions of the input hooks: key names, the live key state, the engine's
// configuration and the removal of an installed hook. Each converts its argument first; a failed
// conversion changes nothing.
#include "module/binding.h"
#include "module/handlers.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/hook_thread.h"
#include "windows/keyboard/key_names.h"

namespace keyboard {

using binding::CallInfo;
using binding::Result;

napi_value get_name_by_code(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(uint32_t code, binding::js_value_to_u32(env, call.args[0]));
    return binding::str_to_js_value(env, get_name_by_code(code).value_or("None"));
  });
}

napi_value get_ordered_keys(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::string text, binding::js_value_to_string(env, call.args[0]));
    return binding::str_to_js_value(env, ordered_keys(text));
  });
}

napi_value is_key_pressed(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::string name, binding::js_value_to_string(env, call.args[0]));
    return binding::bool_to_js_value(env, is_key_pressed_by_name(name));
  });
}

napi_value set_hotkey_config(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::vector<std::string> combos, binding::js_array_to_string_vec(env, call.args[0]));
    apply_hotkey_config(engine(), combos);
    return binding::undefined_js_value(env);
  });
}

napi_value set_ignored_virtual_key_config(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::vector<std::string> names, binding::js_array_to_string_vec(env, call.args[0]));
    apply_ignored_key_config(engine(), names);
    return binding::undefined_js_value(env);
  });
}

napi_value set_mouse_hotkey_config(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::vector<std::string> names, binding::js_array_to_string_vec(env, call.args[0]));
    apply_mouse_button_config(engine(), names);
    return binding::undefined_js_value(env);
  });
}

napi_value set_debug_mode(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(bool on, binding::js_value_to_bool(env, call.args[0]));
    apply_debug_mode(engine(), on);
    return binding::undefined_js_value(env);
  });
}

napi_value clear_pressed(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    clear_pressed_keys(engine());
    return binding::undefined_js_value(env);
  });
}

// The hook's flag, the hook thread and the watchdog stay: the hook comes back at the next re-hook
// request or rebuild of the thread.
napi_value off_keyboard_hook(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    off_keyboard_hook();
    return binding::undefined_js_value(env);
  });
}

napi_value off_mouse_hook(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    off_mouse_hook();
    return binding::undefined_js_value(env);
  });
}

}  // namespace keyboard
