// What a recording stream's data callback owns, and the step that turns one delivered block into
// counters and "data" events. Runs on the stream's thread; shares only the counters and the sinks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "windows/recorder/chunk_pipeline.h"
#include "windows/recorder/events.h"

namespace recorder {

// The counters of one recording, shared by the Recorder and its stream's data callback.
struct RecorderStats {
  std::atomic<uint64_t> total_frames{0};
  std::atomic<uint64_t> total_bytes{0};
  std::atomic<uint64_t> sequence{0};
};

// Elapsed whole milliseconds since `start_ticks` of QueryPerformanceCounter.
int64_t elapsed_ms_since(int64_t start_ticks);
int64_t performance_counter_now();

class ChunkContext {
 public:
  ChunkContext(const StreamShape& shape, int64_t start_ticks, std::shared_ptr<RecorderStats> stats,
               SinkList<RecorderDataEvent> data_listeners, SinkList<RecorderErrorEvent> error_listeners);

  // One block of the stream's samples. A block that cannot be converted (too large, out of memory)
  // is skipped with one "error" event and counts nowhere. Throws nothing.
  void process_input_chunk(std::span<const float> samples) noexcept;

  // The data callbacks per sample format: to floats, then process_input_chunk.
  void on_f32(std::span<const float> samples) noexcept { process_input_chunk(samples); }
  void on_i16(std::span<const int16_t> samples) noexcept;
  void on_u16(std::span<const uint16_t> samples) noexcept;

 private:
  void report_skipped(const char* fallback, const std::string* text) noexcept;

  const char* format_label_;
  SinkList<RecorderDataEvent> data_listeners_;
  SinkList<RecorderErrorEvent> error_listeners_;
  int64_t start_ticks_;
  std::shared_ptr<RecorderStats> stats_;
  ChunkPipeline pipeline_;
  std::vector<float> converted_;
};

// Sample conversions of the integer stream formats, in 32-bit float arithmetic.
inline float i16_sample_to_f32(int16_t x) { return static_cast<float>(x) / 32767.0f; }
inline float u16_sample_to_f32(uint16_t x) { return static_cast<float>(x) / 65535.0f * 2.0f - 1.0f; }

}  // namespace recorder
