// The JavaScript event objects of the hook listeners, made from the payloads the hook procedures
// queue: { keyName, eventKey, combo, pressed } and { buttonName, pressed, x, y }, each property
// own, writable, enumerable and configurable. The objects are made in JavaScript from the values
// (binding::create_literal_listener), and each name is made into a string once per listener: key
// events come in bursts, and this keeps their cost near that of a bare call of the listener.
#pragma once

#include <node_api.h>

#include "module/binding.h"
#include "module/listener.h"
#include "windows/keyboard/engine_state.h"

namespace keyboard {

struct KeyboardEventShape {
  static constexpr const char* kNames[] = {"keyName", "eventKey", "combo", "pressed"};
  static constexpr bool kTexts[] = {true, true, true, false};
  static binding::Result<void> values(napi_env env, KeyboardHookEvent& event, binding::listener_detail::TextTable& texts,
                                      napi_value* out);
};

struct MouseEventShape {
  static constexpr const char* kNames[] = {"buttonName", "pressed", "x", "y"};
  static constexpr bool kTexts[] = {true, false, false, false};
  static binding::Result<void> values(napi_env env, MouseHookEvent& event, binding::listener_detail::TextTable& texts,
                                      napi_value* out);
};

}  // namespace keyboard
