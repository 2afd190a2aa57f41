// The AudioTool class: the native object its instances wrap, and the methods not built yet.
#pragma once

#include <node_api.h>

#include "module/class_tags.h"

namespace audio_tool {

// Holds no state: the subsystem's state is process-wide and shared by every instance.
struct AudioTool {
  static constexpr const char* kNativeName = "AudioTool";
  static constexpr napi_type_tag kTypeTag = binding::tags::kAudioTool;
};

napi_value audio_tool_match_recorder_device_by_wasapi_id(napi_env env, napi_callback_info info);
napi_value audio_tool_start_device_watcher(napi_env env, napi_callback_info info);
napi_value audio_tool_stop_device_watcher(napi_env env, napi_callback_info info);

}  // namespace audio_tool
