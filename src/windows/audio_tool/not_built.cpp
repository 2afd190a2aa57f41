// Placeholders for the AudioTool methods not built yet: each throws a GenericFailure that names it.
#include "module/not_built.h"
#include "windows/audio_tool/audio_tool.h"

namespace audio_tool {

NOT_BUILT_METHOD(AudioTool, audio_tool_start_device_watcher, "AudioTool.startDeviceWatcher")
NOT_BUILT_METHOD(AudioTool, audio_tool_stop_device_watcher, "AudioTool.stopDeviceWatcher")

}  // namespace audio_tool
