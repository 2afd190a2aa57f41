// The native record behind one JavaScript Recorder, and the routines its methods share. Everything
// here runs on the JavaScript thread; a running stream's callbacks reach only the counters and the
// copies of the data and error listeners they were given.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "module/binding.h"
#include "module/class_tags.h"
#include "windows/audio_stream/audio_stream.h"
#include "windows/recorder/chunk_context.h"
#include "windows/recorder/chunk_pipeline.h"
#include "windows/recorder/events.h"

namespace recorder {

struct RecorderConfig {
  std::optional<std::string> device;
  std::optional<uint32_t> sample_rate;
  std::optional<uint16_t> channels;
  std::optional<std::string> format;  // as the caller wrote it
};

struct Recorder {
  static constexpr const char* kNativeName = "Recorder";
  static constexpr napi_type_tag kTypeTag = binding::tags::kRecorder;

  std::optional<std::string> desired_device;
  audio_stream::DeviceHandle cached_device;  // empty when absent
  std::optional<std::string> active_device;
  RecorderConfig config;
  std::optional<uint32_t> active_sample_rate;
  std::optional<uint16_t> active_channels;
  std::optional<RecorderFormat> active_format;
  std::optional<int64_t> started_at_ms;
  std::optional<int64_t> start_ticks;  // QueryPerformanceCounter at the last start
  std::unique_ptr<audio_stream::InputStream> stream;
  std::shared_ptr<RecorderStats> stats = std::make_shared<RecorderStats>();
  SinkList<RecorderStartEvent> start_listeners;
  SinkList<RecorderDataEvent> data_listeners;
  SinkList<RecorderEndEvent> end_listeners;
  SinkList<RecorderErrorEvent> error_listeners;

  // Collected: releases the fields in their order; a held stream is stopped and its thread joined,
  // and no "end" event is sent.
  void finalize(napi_env env);
};

struct ResolvedDevice {
  std::string name;
  audio_stream::DeviceHandle device;
  bool is_default = false;
};

// "Unsupported format: ..." for a text that names no format.
binding::Result<RecorderFormat> parse_recorder_format(std::string_view text);
// The first input device whose name equals `name` byte for byte, or none.
binding::Result<std::optional<ResolvedDevice>> find_input_device_by_name(const std::string& name);
// The device of the next recording: the cached one, else by name, else the default one.
binding::Result<ResolvedDevice> resolve_recording_device(const Recorder& recorder);

// Milliseconds since 1970-01-01 UTC of the system's precise wall clock (0 before 1970).
int64_t wall_clock_ms();

// The method bodies, past argument reading and unwrapping.
binding::Result<napi_value> recorder_set_config(napi_env env, Recorder& recorder, napi_value config);
binding::Result<napi_value> recorder_set_device_info(napi_env env, Recorder& recorder, napi_value name);
binding::Result<napi_value> recorder_get_device(napi_env env, Recorder& recorder);
binding::Result<napi_value> recorder_get_devices_info(napi_env env, Recorder& recorder);
binding::Result<napi_value> recorder_get_state(napi_env env, Recorder& recorder);
binding::Result<void> recorder_start(Recorder& recorder);
void recorder_end(Recorder& recorder);
binding::Result<napi_value> recorder_set_device_by_id(napi_env env, Recorder& recorder, const std::string& id);

binding::Result<napi_value> operation_result_to_js(napi_env env, bool ok, const std::string& message);

}  // namespace recorder
