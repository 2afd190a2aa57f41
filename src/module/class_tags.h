// One Node-API type tag per JavaScript class, so that a method refuses a `this` of another class or
// another module before it reads the wrapped object.
#pragma once

#include <node_api.h>

namespace binding::tags {
inline constexpr napi_type_tag kKeyboardHook = {0x6b62'6468'6f6f'6b01ull, 0x9a3c'51e2'07d4'4b11ull};
inline constexpr napi_type_tag kMouseHook = {0x6d6f'7573'6568'6b02ull, 0x2f81'c6a0'5b3e'4c22ull};
inline constexpr napi_type_tag kAudioMixer = {0x6175'6d69'7865'7203ull, 0x7d15'09bb'e463'4d33ull};
inline constexpr napi_type_tag kAudioTool = {0x6175'746f'6f6c'0004ull, 0xc4e2'7710'9a5f'4e44ull};
inline constexpr napi_type_tag kRecorder = {0x7265'636f'7264'0005ull, 0x13ad'f0c8'2e79'4f55ull};
}  // namespace binding::tags
