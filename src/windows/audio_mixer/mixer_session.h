// A mixer instance's state and its sessions: the configuration, the listener list and the stored
// session, shared by reference count between the JavaScript object and a running session's pumps.
// Nothing here knows JavaScript: listeners are forwarders, so native tests put sinks in their place.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "windows/audio_common/audio_thread.h"
#include "windows/audio_common/channel.h"
#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/session_channels.h"

namespace audio_mixer {

// The stored configuration, fields in the order setConfig reads them and "start" lists them.
struct AudioMixerConfig {
  bool recordLoopback = true;
  bool recordMic = true;
  uint32_t targetSampleRate = 16000;
  uint16_t targetChannels = 1;
  uint32_t blockMs = 20;
  float micMixRatio = 0.75f;
  float loopbackMixRatio = 0.25f;
  bool enableAutoBalance = true;
  float maxBalanceGain = 2.0f;
  float silenceThreshold = 0.0001f;
};

MixSettings mix_settings_of(const AudioMixerConfig& config);

enum class MixerEventKind : uint8_t { Start = 0, Data = 1, End = 2, Error = 3 };

// The samples of a "data" block or of a whole session ("end"), with the session's format.
struct MixerPcm {
  std::vector<int16_t> samples;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
};

// Start: the configuration snapshot; Data and End: PCM; Error: the failure text.
using MixerEvent = std::variant<AudioMixerConfig, MixerPcm, std::string>;

// Turns an event of its own kind into a payload and queues it to one listener, never waiting.
class MixerForwarder {
 public:
  virtual ~MixerForwarder() = default;
  virtual void forward(MixerEventKind kind, const MixerEvent& event) = 0;
};

struct MixerListener {
  MixerEventKind kind;
  std::shared_ptr<MixerForwarder> forwarder;
};

// Append-only, in registration order.
struct ListenerList {
  std::mutex lock;
  std::vector<MixerListener> entries;
};

// A session left in its instance by start and taken out by end. Dropped without end (its instance
// collected after the session stopped, or the last holder being one of its own pumps), its thread
// handles are let go without a join: a thread never joins itself.
struct MixerSession {
  audio_common::Sender<ControlMessage> controlSender;
  std::vector<audio_common::AudioThread<std::monostate>> captureThreads;  // loopback, then mic
  std::shared_ptr<StopFlag> stopFlag;
  audio_common::AudioThread<std::vector<int16_t>> mixerThread;
  audio_common::AudioThread<std::monostate> dataPumpThread;
  audio_common::AudioThread<std::monostate> errorPumpThread;
  uint32_t targetSampleRate = 0;
  uint16_t targetChannels = 0;
};

// One per instance, never replaced. Lock order: session, then config or listeners; no thread holds
// config or listeners while taking another lock.
struct MixerShared {
  std::shared_ptr<SourceEnableFlags> sourceFlags = std::make_shared<SourceEnableFlags>();
  ListenerList listeners;
  std::mutex sessionLock;
  std::optional<MixerSession> session;
  std::mutex configLock;
  AudioMixerConfig config;
};

void add_mixer_listener(MixerShared& shared, MixerEventKind kind, std::shared_ptr<MixerForwarder> forwarder);

// Delivers the event to every listener of its kind, in registration order, outside the list's lock.
void emit_mixer_event(MixerShared& shared, MixerEventKind kind, const MixerEvent& event);

// The setConfig write: the fields present, then both live flags from the stored values.
struct AudioMixerConfigUpdate {
  std::optional<bool> recordLoopback;
  std::optional<bool> recordMic;
  std::optional<uint32_t> targetSampleRate;
  std::optional<uint16_t> targetChannels;
  std::optional<uint32_t> blockMs;
  std::optional<float> micMixRatio;
  std::optional<float> loopbackMixRatio;
  std::optional<bool> enableAutoBalance;
  std::optional<float> maxBalanceGain;
  std::optional<float> silenceThreshold;
};
void apply_mixer_config(MixerShared& shared, const AudioMixerConfigUpdate& update);

// Initialises COM on the calling thread, snapshots the configuration, announces the session and
// starts its five threads. Does nothing while a session is stored; its own failures are "error"
// events.
void start_mixer_session(const std::shared_ptr<MixerShared>& shared);

// Stops the stored session, joins its threads and emits "end" with the whole session's PCM.
void end_mixer_session(MixerShared& shared);

// Stops the stored session and joins its threads as end does, without a line or an event, and
// drops its PCM: for a session whose environment is going away, so no listener is left to take it.
void discard_mixer_session(MixerShared& shared);

void mixer_data_pump_thread(audio_common::Receiver<MixedBlock> blocks, std::shared_ptr<MixerShared> shared,
                            uint32_t sample_rate, uint16_t channels);
void mixer_error_pump_thread(audio_common::Receiver<std::string> errors, std::shared_ptr<MixerShared> shared,
                             std::shared_ptr<StopFlag> stop);

}  // namespace audio_mixer
