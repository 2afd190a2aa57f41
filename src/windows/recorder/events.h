// The recorder's four events as native records, the sinks that native code emits them to, and
// their JavaScript objects.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/listener.h"
#include "windows/recorder/chunk_pipeline.h"

namespace recorder {

struct RecorderStartEvent {
  std::string device;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::string format;
  int64_t started_at_ms = 0;
  std::optional<WavHeader> wav_header;
};

struct RecorderDataEvent {
  std::vector<uint8_t> data;
  int64_t frames = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint32_t input_sample_rate = 0;
  uint32_t output_sample_rate = 0;
  uint16_t input_channels = 0;
  uint16_t output_channels = 0;
  std::string format;
  int64_t timestamp_ms = 0;
  int64_t sequence = 0;
  std::optional<WavHeader> wav_header;
};

struct RecorderEndEvent {
  int64_t duration_ms = 0;
  int64_t total_frames = 0;
  int64_t total_bytes = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::string format;
  std::optional<WavHeader> wav_header;
};

struct RecorderErrorEvent {
  std::string message;
};

// Where events go: a JavaScript listener, or a test's recorder of events. emit never waits.
template <class Event>
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(Event event) = 0;
};
template <class Event>
using Sink = std::shared_ptr<EventSink<Event>>;
template <class Event>
using SinkList = std::vector<Sink<Event>>;

// Queues one copy of `event` to each sink, in list order.
template <class Event>
void emit_to_all(const SinkList<Event>& sinks, const Event& event) {
  for (const Sink<Event>& sink : sinks) sink->emit(Event(event));
}

// The JavaScript objects, properties in their fixed order; wavHeader, when present, is assigned last.
binding::Result<napi_value> recorder_start_event_to_js(napi_env env, RecorderStartEvent& event);

// The "data" object, made in JavaScript from its values (binding::create_literal_listener): it
// comes once a chunk, so a chunk costs no property definitions and no new string for its format.
struct RecorderDataEventShape {
  static constexpr const char* kNames[] = {"data",          "frames",         "sampleRate",    "channels",
                                           "inputSampleRate", "outputSampleRate", "inputChannels", "outputChannels",
                                           "format",        "timestampMs",    "sequence"};
  static constexpr bool kTexts[] = {false, false, false, false, false, false, false, false, true, false, false};
  static constexpr const char* kAssignedLast = "wavHeader";
  static binding::Result<void> values(napi_env env, RecorderDataEvent& event, binding::listener_detail::TextTable& texts,
                                      napi_value* out);
};

binding::Result<napi_value> recorder_end_event_to_js(napi_env env, RecorderEndEvent& event);
binding::Result<napi_value> recorder_error_event_to_js(napi_env env, RecorderErrorEvent& event);

// A sink over a JavaScript listener called as (null, event).
template <class Event, binding::EventBuilder<Event> Build>
binding::Result<Sink<Event>> create_js_sink(napi_env env, napi_value function);
// The same with the event made in JavaScript from the values `Shape` gives.
template <class Event, class Shape>
binding::Result<Sink<Event>> create_js_literal_sink(napi_env env, napi_value function);

// ---- implementation ------------------------------------------------------------------------------

template <class Event>
class JsListenerSink final : public EventSink<Event> {
 public:
  explicit JsListenerSink(binding::Listener<Event> listener) : listener_(std::move(listener)) {}
  void emit(Event event) override { listener_->emit(std::move(event)); }

 private:
  binding::Listener<Event> listener_;
};

template <class Event, binding::EventBuilder<Event> Build>
binding::Result<Sink<Event>> create_js_sink(napi_env env, napi_value function) {
  BINDING_TRY(binding::Listener<Event> listener,
              (binding::create_listener<Event, Build, binding::ListenerShape::NullThenEvent>(env, function)));
  return Sink<Event>(std::make_shared<JsListenerSink<Event>>(std::move(listener)));
}

template <class Event, class Shape>
binding::Result<Sink<Event>> create_js_literal_sink(napi_env env, napi_value function) {
  BINDING_TRY(binding::Listener<Event> listener,
              (binding::create_literal_listener<Event, Shape, binding::ListenerShape::NullThenEvent>(env, function)));
  return Sink<Event>(std::make_shared<JsListenerSink<Event>>(std::move(listener)));
}

}  // namespace recorder
