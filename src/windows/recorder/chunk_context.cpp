#include "windows/recorder/chunk_context.h"

#include <new>
#include <string>
#include <utility>
#include <variant>

#include "platform/win32.h"

namespace recorder {

int64_t performance_counter_now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t elapsed_ms_since(int64_t start_ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return ticks_to_ms(performance_counter_now() - start_ticks, frequency.QuadPart);
}

ChunkContext::ChunkContext(const StreamShape& shape, int64_t start_ticks, std::shared_ptr<RecorderStats> stats,
                           SinkList<RecorderDataEvent> data_listeners, SinkList<RecorderErrorEvent> error_listeners)
    : format_label_(format_label(shape.format)),
      data_listeners_(std::move(data_listeners)),
      error_listeners_(std::move(error_listeners)),
      start_ticks_(start_ticks),
      stats_(std::move(stats)),
      pipeline_(shape) {}

void ChunkContext::report_skipped(const char* fallback, const std::string* text) noexcept {
  for (const Sink<RecorderErrorEvent>& sink : error_listeners_) {
    try {
      sink->emit(RecorderErrorEvent{text != nullptr ? *text : std::string(fallback)});
    } catch (...) {
      // Out of memory even for the message: this listener misses it.
    }
  }
}

void ChunkContext::process_input_chunk(std::span<const float> samples) noexcept {
  try {
    std::variant<EncodedChunk, std::string> converted = pipeline_.convert(samples);
    if (converted.index() == 1) {
      report_skipped(nullptr, &std::get<1>(converted));
      return;
    }
    EncodedChunk& chunk = std::get<0>(converted);
    stats_->total_frames.fetch_add(chunk.frames);
    stats_->total_bytes.fetch_add(chunk.bytes.size());
    const uint64_t sequence = stats_->sequence.fetch_add(1);
    const int64_t timestamp_ms = elapsed_ms_since(start_ticks_);
    if (data_listeners_.empty()) return;

    const StreamShape& shape = pipeline_.shape();
    RecorderDataEvent event;
    event.frames = static_cast<int64_t>(chunk.frames);
    event.sample_rate = shape.target_sample_rate;
    event.channels = shape.target_channels;
    event.input_sample_rate = shape.device_sample_rate;
    event.output_sample_rate = shape.target_sample_rate;
    event.input_channels = shape.device_channels;
    event.output_channels = shape.target_channels;
    event.format = format_label_;
    event.timestamp_ms = timestamp_ms;
    event.sequence = static_cast<int64_t>(sequence);
    if (shape.format == RecorderFormat::WavS16le)
      event.wav_header = build_wav_header(shape.target_channels, shape.target_sample_rate, chunk.bytes.size());
    // Each listener gets bytes of its own; the last one takes the chunk's.
    for (size_t i = 0; i < data_listeners_.size(); ++i) {
      RecorderDataEvent copy = event;
      copy.data = i + 1 == data_listeners_.size() ? std::move(chunk.bytes) : chunk.bytes;
      data_listeners_[i]->emit(std::move(copy));
    }
  } catch (const std::bad_alloc&) {
    report_skipped("Audio chunk skipped: out of memory", nullptr);
  } catch (...) {
    report_skipped("Audio chunk skipped: conversion failed", nullptr);
  }
}

void ChunkContext::on_i16(std::span<const int16_t> samples) noexcept {
  try {
    converted_.resize(samples.size());
  } catch (...) {
    report_skipped("Audio chunk skipped: out of memory", nullptr);
    return;
  }
  for (size_t i = 0; i < samples.size(); ++i) converted_[i] = i16_sample_to_f32(samples[i]);
  process_input_chunk(converted_);
}

void ChunkContext::on_u16(std::span<const uint16_t> samples) noexcept {
  try {
    converted_.resize(samples.size());
  } catch (...) {
    report_skipped("Audio chunk skipped: out of memory", nullptr);
    return;
  }
  for (size_t i = 0; i < samples.size(); ++i) converted_[i] = u16_sample_to_f32(samples[i]);
  process_input_chunk(converted_);
}

}  // namespace recorder
