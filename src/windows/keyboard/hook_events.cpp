#include "windows/keyboard/hook_events.h"

namespace keyboard {

binding::Result<void> KeyboardEventShape::values(napi_env env, KeyboardHookEvent& event,
                                                 binding::listener_detail::TextTable& texts, napi_value* out) {
  BINDING_TRY(out[2], texts.get(env, event.combo, 2));
  // The combination text is both keyName and combo.
  if (event.key_name == event.combo) {
    out[0] = out[2];
  } else {
    BINDING_TRY(out[0], texts.get(env, event.key_name, 0));
  }
  BINDING_TRY(out[1], texts.get(env, event.event_key, 1));
  BINDING_TRY(out[3], binding::bool_to_js_value(env, event.pressed));
  return {};
}

binding::Result<void> MouseEventShape::values(napi_env env, MouseHookEvent& event,
                                              binding::listener_detail::TextTable& texts, napi_value* out) {
  BINDING_TRY(out[0], texts.get(env, event.button_name, 0));
  BINDING_TRY(out[1], binding::bool_to_js_value(env, event.pressed));
  BINDING_TRY(out[2], binding::i32_to_js_value(env, event.x));
  BINDING_TRY(out[3], binding::i32_to_js_value(env, event.y));
  return {};
}

}  // namespace keyboard
