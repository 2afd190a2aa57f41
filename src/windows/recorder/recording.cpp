// Recorder start and end: choosing the stream's configuration, building and starting the capture
// stream with its data and error callbacks, and the "start" and "end" events.
#include <utility>
#include <variant>
#include <vector>

#include "platform/win32.h"
#include "windows/recorder/recorder.h"

namespace recorder {

namespace {

using binding::Result;

// The stream's rate and channel count from the device's default configuration and its supported
// ranges; the sample format is always the default one.
struct Choice {
  uint16_t channels;
  uint32_t sample_rate;
};

Choice choose_stream_config(const audio_stream::StreamConfig& fallback,
                            const std::optional<std::vector<audio_stream::ConfigRange>>& ranges,
                            const RecorderConfig& config) {
  Choice choice{fallback.channels, fallback.sample_rate};
  if (!ranges) return choice;
  const auto fits = [&](const audio_stream::ConfigRange& r, uint16_t channels) {
    return r.channels == channels && r.format == fallback.format;
  };
  if (config.channels) {
    for (const audio_stream::ConfigRange& r : *ranges) {
      if (fits(r, *config.channels)) {
        choice.channels = *config.channels;
        break;
      }
    }
  }
  if (config.sample_rate) {
    for (const audio_stream::ConfigRange& r : *ranges) {
      if (!fits(r, choice.channels)) continue;
      // Only the first range of that shape is asked.
      if (r.min_sample_rate <= *config.sample_rate && *config.sample_rate <= r.max_sample_rate)
        choice.sample_rate = *config.sample_rate;
      break;
    }
  }
  return choice;
}

}  // namespace

int64_t wall_clock_ms() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns units since 1601
  if (ticks < kUnixEpoch) return 0;
  const uint64_t since = ticks - kUnixEpoch;
  return static_cast<int64_t>(since / 10000000 * 1000 + since % 10000000 / 10000);
}

Result<void> recorder_start(Recorder& recorder) {
  if (recorder.stream) return {};
  BINDING_TRY(ResolvedDevice resolved, resolve_recording_device(recorder));
  recorder.active_device = resolved.name;

  audio_stream::Outcome<audio_stream::StreamConfig> default_config = audio_stream::default_input_config(resolved.device);
  if (default_config.index() != 0)
    return binding::generic_failure(audio_stream::default_config_error_text(std::get<1>(default_config)));
  const audio_stream::StreamConfig fallback = std::get<0>(default_config);
  std::optional<std::vector<audio_stream::ConfigRange>> ranges;
  if (auto listed = audio_stream::supported_input_configs(resolved.device); listed.index() == 0)
    ranges = std::move(std::get<0>(listed));

  const Choice choice = choose_stream_config(fallback, ranges, recorder.config);
  // setConfig stores only formats that parse.
  BINDING_TRY(RecorderFormat format, parse_recorder_format(recorder.config.format.value_or("pcm")));
  const uint32_t target_rate = recorder.config.sample_rate.value_or(choice.sample_rate);
  const uint16_t target_channels = recorder.config.channels.value_or(choice.channels);
  if (choice.channels == 0) return binding::generic_failure("Invalid channel count");
  // Shapes whose buffers or WAV fields cannot be sane are refused before anything is allocated.
  if (auto refused = check_stream_shape(choice.sample_rate, choice.channels, "device"))
    return binding::generic_failure(*refused);
  if (auto refused = check_stream_shape(target_rate, target_channels, "target"))
    return binding::generic_failure(*refused);

  recorder.stats = std::make_shared<RecorderStats>();
  const int64_t start_ticks = performance_counter_now();
  const int64_t started_at_ms = wall_clock_ms();
  recorder.start_ticks = start_ticks;
  recorder.started_at_ms = started_at_ms;
  recorder.active_sample_rate = target_rate;
  recorder.active_channels = target_channels;
  recorder.active_format = format;

  const StreamShape shape{choice.channels, choice.sample_rate, target_rate, target_channels, format};
  auto context = std::make_shared<ChunkContext>(shape, start_ticks, recorder.stats, recorder.data_listeners,
                                                recorder.error_listeners);
  audio_stream::StreamCallbacks callbacks;
  switch (fallback.format) {
    case audio_stream::SampleFormat::F32:
      callbacks.on_f32 = [context](std::span<const float> s) { context->on_f32(s); };
      break;
    case audio_stream::SampleFormat::I16:
      callbacks.on_i16 = [context](std::span<const int16_t> s) { context->on_i16(s); };
      break;
    case audio_stream::SampleFormat::U16:
      callbacks.on_u16 = [context](std::span<const uint16_t> s) { context->on_u16(s); };
      break;
    case audio_stream::SampleFormat::Other:
      return binding::generic_failure("Unsupported sample format");
  }
  callbacks.on_error = [errors = recorder.error_listeners](const audio_stream::Error& error) {
    emit_to_all(errors, RecorderErrorEvent{audio_stream::stream_error_text(error)});
  };
  context.reset();

  const audio_stream::StreamConfig stream_config{choice.channels, choice.sample_rate, fallback.format};
  auto built = audio_stream::InputStream::build(resolved.device, stream_config, std::move(callbacks));
  if (built.index() != 0) return binding::generic_failure(audio_stream::build_stream_error_text(std::get<1>(built)));
  std::unique_ptr<audio_stream::InputStream> stream = std::move(std::get<0>(built));
  if (auto played = stream->play(); played.index() != 0) {
    stream.reset();
    return binding::generic_failure(audio_stream::play_stream_error_text(std::get<1>(played)));
  }
  recorder.stream = std::move(stream);

  RecorderStartEvent event;
  event.device = resolved.name;
  event.sample_rate = target_rate;
  event.channels = target_channels;
  event.format = format_label(format);
  event.started_at_ms = started_at_ms;
  if (format == RecorderFormat::WavS16le) event.wav_header = build_wav_header(target_channels, target_rate, 0);
  emit_to_all(recorder.start_listeners, event);
  return {};
}

void recorder_end(Recorder& recorder) {
  if (!recorder.stream) return;
  std::unique_ptr<audio_stream::InputStream> stream = std::move(recorder.stream);
  stream.reset();  // stops the capture and joins its thread
  RecorderEndEvent event;
  event.duration_ms = elapsed_ms_since(recorder.start_ticks.value_or(0));
  const uint64_t total_bytes = recorder.stats->total_bytes.load();
  event.total_frames = static_cast<int64_t>(recorder.stats->total_frames.load());
  event.total_bytes = static_cast<int64_t>(total_bytes);
  event.sample_rate = recorder.active_sample_rate.value_or(0);
  event.channels = recorder.active_channels.value_or(0);
  const RecorderFormat format = recorder.active_format.value_or(RecorderFormat::PcmS16le);
  event.format = format_label(format);
  if (format == RecorderFormat::WavS16le) event.wav_header = build_wav_header(event.channels, event.sample_rate, total_bytes);
  emit_to_all(recorder.end_listeners, event);
}

void Recorder::finalize(napi_env) {
  desired_device.reset();
  cached_device.reset();
  active_device.reset();
  config.device.reset();
  config.format.reset();
  stream.reset();  // no "end" event
  stats.reset();
  start_listeners.clear();
  data_listeners.clear();
  end_listeners.clear();
  error_listeners.clear();
}

}  // namespace recorder
