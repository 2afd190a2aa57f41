// winsim's input controls for JavaScript tests: the key state, physical key and mouse events, the
// installed hooks, input blocked part way through SendInput and the record of what the system received.
#include <string>
#include <vector>

#include "control.h"
#include "winsim/control_input.h"

using namespace binding;

namespace {

Result<napi_value> number(napi_env env, double value) { return f64_to_js_value(env, value); }

// A key event of the received record as { kind, vk, scan, flags, message, extraInfo, injected, up }.
Result<napi_value> key_event_to_js(napi_env env, const winsim::InputEvent& event) {
  BINDING_TRY(napi_value kind, str_to_js_value(env, "key"));
  BINDING_TRY(napi_value vk, number(env, event.key.vkCode));
  BINDING_TRY(napi_value scan, number(env, event.key.scanCode));
  BINDING_TRY(napi_value flags, number(env, event.key.flags));
  BINDING_TRY(napi_value message, number(env, static_cast<double>(event.message)));
  BINDING_TRY(napi_value extra, number(env, static_cast<double>(event.key.dwExtraInfo)));
  BINDING_TRY(napi_value injected, bool_to_js_value(env, event.injected()));
  BINDING_TRY(napi_value up, bool_to_js_value(env, event.key_up()));
  return create_js_object_with_properties(env, {{"kind", kind},
                                                {"vk", vk},
                                                {"scan", scan},
                                                {"flags", flags},
                                                {"message", message},
                                                {"extraInfo", extra},
                                                {"injected", injected},
                                                {"up", up}});
}

// A mouse event of the received record as { kind, message, x, y, mouseData, flags, extraInfo, injected }.
Result<napi_value> mouse_event_to_js(napi_env env, const winsim::InputEvent& event) {
  BINDING_TRY(napi_value kind, str_to_js_value(env, "mouse"));
  BINDING_TRY(napi_value message, number(env, static_cast<double>(event.message)));
  BINDING_TRY(napi_value x, number(env, event.mouse.pt.x));
  BINDING_TRY(napi_value y, number(env, event.mouse.pt.y));
  BINDING_TRY(napi_value data, number(env, event.mouse.mouseData));
  BINDING_TRY(napi_value flags, number(env, event.mouse.flags));
  BINDING_TRY(napi_value extra, number(env, static_cast<double>(event.mouse.dwExtraInfo)));
  BINDING_TRY(napi_value injected, bool_to_js_value(env, event.injected()));
  return create_js_object_with_properties(env, {{"kind", kind},
                                                {"message", message},
                                                {"x", x},
                                                {"y", y},
                                                {"mouseData", data},
                                                {"flags", flags},
                                                {"extraInfo", extra},
                                                {"injected", injected}});
}

}  // namespace

// setKeyState(vk, down)
WINSIM_CONTROL_FUNCTION("setKeyState", control_set_key_state) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(uint32_t vk, js_value_to_u32(env, call.args[0]));
  BINDING_TRY(bool down, js_value_to_bool(env, call.args[1]));
  winsim::set_key_state(vk, down);
  return undefined_js_value(env);
}

// keyState(vk) -> whether the key reads down (without consuming the pressed-since bit)
WINSIM_CONTROL_FUNCTION("keyState", control_key_state) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(uint32_t vk, js_value_to_u32(env, call.args[0]));
  return bool_to_js_value(env, winsim::key_state(vk));
}

// injectKey(vk, down, { extended, scan, extraInfo, message } = {}) -> whether it passed every hook:
// a physical key event, delivered before the call returns.
WINSIM_CONTROL_FUNCTION("injectKey", control_inject_key) {
  size_t argc = 3;
  napi_value args[3];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (argc < 2) return new_error(napi_invalid_arg, "injectKey(vk, down, options?)");
  winsim::HardwareKey key;
  BINDING_TRY(uint32_t vk, js_value_to_u32(env, args[0]));
  BINDING_TRY(bool down, js_value_to_bool(env, args[1]));
  key.vk = vk;
  key.down = down;
  if (argc > 2) {
    BINDING_TRY(bool absent, is_nullish(env, args[2]));
    if (!absent) {
      BINDING_TRY(std::optional<bool> extended, optional_bool_field(env, args[2], "extended"));
      BINDING_TRY(std::optional<uint32_t> scan, optional_u32_field(env, args[2], "scan"));
      BINDING_TRY(std::optional<double> extra, optional_f64_field(env, args[2], "extraInfo"));
      BINDING_TRY(std::optional<uint32_t> message, optional_u32_field(env, args[2], "message"));
      key.extended = extended.value_or(false);
      key.scan = scan.value_or(0);
      key.extra_info = static_cast<ULONG_PTR>(extra.value_or(0));
      if (message) key.message = *message;
    }
  }
  return bool_to_js_value(env, winsim::inject_key(key));
}

// injectMouse(message, { x, y, mouseData, extraInfo } = {}) -> whether it passed every hook: a
// physical mouse message at a screen position, delivered before the call returns.
WINSIM_CONTROL_FUNCTION("injectMouse", control_inject_mouse) {
  size_t argc = 2;
  napi_value args[2];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (argc < 1) return new_error(napi_invalid_arg, "injectMouse(message, options?)");
  winsim::HardwareMouse mouse;
  BINDING_TRY(uint32_t message, js_value_to_u32(env, args[0]));
  mouse.message = message;
  if (argc > 1) {
    BINDING_TRY(bool absent, is_nullish(env, args[1]));
    if (!absent) {
      BINDING_TRY(std::optional<double> x, optional_f64_field(env, args[1], "x"));
      BINDING_TRY(std::optional<double> y, optional_f64_field(env, args[1], "y"));
      BINDING_TRY(std::optional<double> data, optional_f64_field(env, args[1], "mouseData"));
      BINDING_TRY(std::optional<double> extra, optional_f64_field(env, args[1], "extraInfo"));
      mouse.x = static_cast<LONG>(x.value_or(0));
      mouse.y = static_cast<LONG>(y.value_or(0));
      mouse.mouse_data = static_cast<DWORD>(static_cast<int64_t>(data.value_or(0)));
      mouse.extra_info = static_cast<ULONG_PTR>(extra.value_or(0));
    }
  }
  return bool_to_js_value(env, winsim::inject_mouse(mouse));
}

// installedHooks(type) -> how many hooks of the type SetWindowsHookExW installed and still holds.
WINSIM_CONTROL_FUNCTION("installedHooks", control_installed_hooks) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(int32_t type, js_value_to_i32(env, call.args[0]));
  return number(env, winsim::installed_hooks(type));
}

// silentlyRemoveHooks(type) -> how many went: the system drops them without telling their thread.
WINSIM_CONTROL_FUNCTION("silentlyRemoveHooks", control_silently_remove_hooks) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(int32_t type, js_value_to_i32(env, call.args[0]));
  return number(env, winsim::silently_remove_hooks(type));
}

// blockInputAfter(count, lastingMs | null | undefined): another thread blocks input once `count`
// more events have gone in, for lastingMs from then or until unblockInput().
WINSIM_CONTROL_FUNCTION("blockInputAfter", control_block_input_after) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(uint32_t count, js_value_to_u32(env, call.args[0]));
  BINDING_TRY(bool lasting_absent, is_nullish(env, call.args[1]));
  std::optional<uint64_t> lasting;
  if (!lasting_absent) {
    BINDING_TRY(uint32_t ms, js_value_to_u32(env, call.args[1]));
    lasting = ms;
  }
  winsim::block_input_after(count, lasting);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("unblockInput", control_unblock_input) {
  winsim::unblock_input();
  return undefined_js_value(env);
}

// receivedInput() -> [event]: what the system received, in order.
WINSIM_CONTROL_FUNCTION("receivedInput", control_received_input) {
  return vec_to_js_array(env, winsim::received_input(), [](napi_env e, const winsim::InputEvent& event) {
    return event.kind == winsim::InputEvent::Kind::Key ? key_event_to_js(e, event) : mouse_event_to_js(e, event);
  });
}

WINSIM_CONTROL_FUNCTION("clearReceivedInput", control_clear_received_input) {
  winsim::clear_received();
  return undefined_js_value(env);
}
