// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace recorder {

namespace {

struct PendingRecorder {
  static constexpr const char* kNativeName = "Recorder";
  static constexpr napi_type_tag kTypeTag = binding::tags::kRecorder;
};

NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_end, "Recorder.end")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_getDevice, "Recorder.getDevice")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_getDevicesInfo, "Recorder.getDevicesInfo")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_getState, "Recorder.getState")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_isRecording, "Recorder.isRecording")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_on, "Recorder.on")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_setConfig, "Recorder.setConfig")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_setDeviceById, "Recorder.setDeviceById")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_setDeviceInfo, "Recorder.setDeviceInfo")
NOT_BUILT_METHOD(PendingRecorder, pendingrecorder_start, "Recorder.start")
}  // namespace

std::vector<binding::PropertyRecord> recorder_properties() {
  return {binding::constructor(binding::construct_instance<PendingRecorder>),
          binding::method("end", pendingrecorder_end),
          binding::method("getDevice", pendingrecorder_getDevice),
          binding::method("getDevicesInfo", pendingrecorder_getDevicesInfo),
          binding::method("getState", pendingrecorder_getState),
          binding::method("isRecording", pendingrecorder_isRecording),
          binding::method("on", pendingrecorder_on),
          binding::method("setConfig", pendingrecorder_setConfig),
          binding::method("setDeviceById", pendingrecorder_setDeviceById),
          binding::method("setDeviceInfo", pendingrecorder_setDeviceInfo),
          binding::method("start", pendingrecorder_start)};
}

}  // namespace recorder
