// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace audio_tool {

namespace {

struct PendingAudioTool {
  static constexpr const char* kNativeName = "AudioTool";
  static constexpr napi_type_tag kTypeTag = binding::tags::kAudioTool;
};

NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_getWasapiDevices, "AudioTool.getWasapiDevices")
NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_matchRecorderDeviceByWasapiId, "AudioTool.matchRecorderDeviceByWasapiId")
NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_muteAllRenderDevices, "AudioTool.muteAllRenderDevices")
NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_restoreRenderDeviceMuteStates, "AudioTool.restoreRenderDeviceMuteStates")
NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_startDeviceWatcher, "AudioTool.startDeviceWatcher")
NOT_BUILT_METHOD(PendingAudioTool, pendingaudiotool_stopDeviceWatcher, "AudioTool.stopDeviceWatcher")
}  // namespace

NOT_BUILT_FUNCTION(mute_audio, "muteAudio")
NOT_BUILT_FUNCTION(unmute_audio, "unmuteAudio")
NOT_BUILT_FUNCTION(is_audio_muted, "isAudioMuted")

std::vector<binding::PropertyRecord> audio_tool_properties() {
  return {binding::constructor(binding::construct_instance<PendingAudioTool>),
          binding::method("getWasapiDevices", pendingaudiotool_getWasapiDevices),
          binding::method("matchRecorderDeviceByWasapiId", pendingaudiotool_matchRecorderDeviceByWasapiId),
          binding::method("muteAllRenderDevices", pendingaudiotool_muteAllRenderDevices),
          binding::method("restoreRenderDeviceMuteStates", pendingaudiotool_restoreRenderDeviceMuteStates),
          binding::method("startDeviceWatcher", pendingaudiotool_startDeviceWatcher),
          binding::method("stopDeviceWatcher", pendingaudiotool_stopDeviceWatcher)};
}

}  // namespace audio_tool
