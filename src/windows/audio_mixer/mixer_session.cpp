#include "windows/audio_mixer/mixer_session.h"

#include <cstdio>
#include <utility>

#include "platform/win32.h"
#include "windows/audio_common/output_line.h"
#include "windows/audio_mixer/capture_thread.h"
#include "windows/audio_mixer/mixer_thread.h"

namespace audio_mixer {

namespace {

using audio_common::RecvStatus;

const char* fmt_bool(bool value) { return value ? "true" : "false"; }

std::string recording_line(const AudioMixerConfig& c) {
  return std::string("Recording: loopback=") + fmt_bool(c.recordLoopback) + ", mic=" + fmt_bool(c.recordMic) +
         ", target=" + std::to_string(c.targetSampleRate) + "Hz, " + std::to_string(c.targetChannels) +
         "ch, block=" + std::to_string(c.blockMs) + "ms";
}

template <class T>
void store_if(std::optional<T> value, T& field) {
  if (value) field = *value;
}

}  // namespace

MixSettings mix_settings_of(const AudioMixerConfig& c) {
  MixSettings s;
  s.targetSampleRate = c.targetSampleRate;
  s.targetChannels = c.targetChannels;
  s.blockMs = c.blockMs;
  s.micMixRatio = c.micMixRatio;
  s.loopbackMixRatio = c.loopbackMixRatio;
  s.enableAutoBalance = c.enableAutoBalance;
  s.maxBalanceGain = c.maxBalanceGain;
  s.silenceThreshold = c.silenceThreshold;
  return s;
}

void add_mixer_listener(MixerShared& shared, MixerEventKind kind, std::shared_ptr<MixerForwarder> forwarder) {
  std::lock_guard guard(shared.listeners.lock);
  shared.listeners.entries.push_back({kind, std::move(forwarder)});
}

void emit_mixer_event(MixerShared& shared, MixerEventKind kind, const MixerEvent& event) {
  std::vector<MixerListener> copy;
  {
    std::lock_guard guard(shared.listeners.lock);
    copy = shared.listeners.entries;
  }
  for (MixerListener& entry : copy) {
    if (entry.kind == kind) entry.forwarder->forward(kind, event);
    entry.forwarder.reset();
  }
}

void apply_mixer_config(MixerShared& shared, const AudioMixerConfigUpdate& u) {
  std::lock_guard guard(shared.configLock);
  AudioMixerConfig& c = shared.config;
  store_if(u.recordLoopback, c.recordLoopback);
  store_if(u.recordMic, c.recordMic);
  store_if(u.targetSampleRate, c.targetSampleRate);
  store_if(u.targetChannels, c.targetChannels);
  store_if(u.blockMs, c.blockMs);
  store_if(u.micMixRatio, c.micMixRatio);
  store_if(u.loopbackMixRatio, c.loopbackMixRatio);
  store_if(u.enableAutoBalance, c.enableAutoBalance);
  store_if(u.maxBalanceGain, c.maxBalanceGain);
  store_if(u.silenceThreshold, c.silenceThreshold);
  (void)shared.sourceFlags->recordLoopback.exchange(c.recordLoopback);
  (void)shared.sourceFlags->recordMic.exchange(c.recordMic);
}

void mixer_data_pump_thread(audio_common::Receiver<MixedBlock> blocks, std::shared_ptr<MixerShared> shared,
                            uint32_t sample_rate, uint16_t channels) {
  MixedBlock block;
  while (blocks.receive(block) == RecvStatus::Message) {
    emit_mixer_event(*shared, MixerEventKind::Data, MixerEvent(MixerPcm{std::move(block), sample_rate, channels}));
    block = {};
  }
  blocks.reset();
  shared.reset();  // may be the last reference: the session record then lets this thread go
}

void mixer_error_pump_thread(audio_common::Receiver<std::string> errors, std::shared_ptr<MixerShared> shared,
                             std::shared_ptr<StopFlag> stop) {
  std::string text;
  if (errors.receive(text) == RecvStatus::Message) {
    emit_mixer_event(*shared, MixerEventKind::Error, MixerEvent(std::move(text)));
    stop->store(true);
  }
  errors.reset();
  stop.reset();
  shared.reset();
}

void start_mixer_session(const std::shared_ptr<MixerShared>& shared) {
  std::lock_guard session_guard(shared->sessionLock);
  if (shared->session) return;

  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // never undone on this thread
  if (FAILED(init)) {
    char text[64];
    std::snprintf(text, sizeof text, "CoInitializeEx failed: HRESULT(0x%08X)", static_cast<unsigned>(init));
    emit_mixer_event(*shared, MixerEventKind::Error, MixerEvent(std::string(text)));
    return;
  }

  AudioMixerConfig snapshot;
  {
    std::lock_guard config_guard(shared->configLock);
    snapshot = shared->config;
  }
  audio_common::print_line(recording_line(snapshot));
  emit_mixer_event(*shared, MixerEventKind::Start, MixerEvent(snapshot));

  SessionChannels channels = make_session_channels();
  auto stop = std::make_shared<StopFlag>(false);
  const std::shared_ptr<SourceEnableFlags>& flags = shared->sourceFlags;

  MixerSession session;
  session.captureThreads.push_back(audio_common::spawn_audio_thread(
      [args = CaptureThreadArgs{channels.packetSender, stop, channels.errorSender, flags}]() mutable {
        loopback_capture_thread(std::move(args));
      }));
  session.captureThreads.push_back(audio_common::spawn_audio_thread(
      [args = CaptureThreadArgs{std::move(channels.packetSender), stop, channels.errorSender, flags}]() mutable {
        mic_capture_thread(std::move(args));
      }));
  MixerThreadArgs mixer_args{std::move(channels.errorSender), std::move(channels.blockSender),
                             std::move(channels.packetReceiver), std::move(channels.controlReceiver),
                             mix_settings_of(snapshot), stop, flags};
  session.mixerThread = audio_common::spawn_audio_thread(
      [args = std::move(mixer_args)]() mutable { return mixer_thread(std::move(args)); });
  session.dataPumpThread = audio_common::spawn_audio_thread(
      [blocks = std::move(channels.blockReceiver), shared, rate = snapshot.targetSampleRate,
       count = snapshot.targetChannels]() mutable { mixer_data_pump_thread(std::move(blocks), std::move(shared), rate, count); });
  session.errorPumpThread = audio_common::spawn_audio_thread(
      [errors = std::move(channels.errorReceiver), shared, stop]() mutable {
        mixer_error_pump_thread(std::move(errors), std::move(shared), std::move(stop));
      });
  session.controlSender = std::move(channels.controlSender);
  session.stopFlag = std::move(stop);
  session.targetSampleRate = snapshot.targetSampleRate;
  session.targetChannels = snapshot.targetChannels;
  shared->session.emplace(std::move(session));
}

namespace {

// Stops the session's threads and joins them in the order capture, mixer, data pump, error pump;
// the mixer thread's PCM, empty when it ended in a fault. `line` writes the progress lines.
std::vector<int16_t> stop_and_join(MixerSession& session, void (*line)(const std::string&)) {
  line("End: signaling stop");
  (void)session.stopFlag->exchange(true);
  (void)session.controlSender.send(ControlMessage{});  // refused once the mixer thread has ended
  line("End: stop sent to mixer");

  line("End: joining capture threads");
  for (auto& thread : session.captureThreads) (void)thread.join();  // a fault counts as ended
  line("End: joining mixer thread");
  audio_common::ThreadOutcome<std::vector<int16_t>> mixed = session.mixerThread.join();
  std::vector<int16_t> pcm = mixed.value ? std::move(*mixed.value) : std::vector<int16_t>{};
  line("End: joining data thread");
  (void)session.dataPumpThread.join();
  line("End: joining error thread");
  (void)session.errorPumpThread.join();
  return pcm;
}

void no_line(const std::string&) {}

}  // namespace

void end_mixer_session(MixerShared& shared) {
  audio_common::print_line("End: begin");
  std::lock_guard session_guard(shared.sessionLock);
  std::optional<MixerSession> taken = std::exchange(shared.session, std::nullopt);
  if (!taken) {
    audio_common::print_line("End: no active state");
    return;
  }
  std::vector<int16_t> pcm = stop_and_join(*taken, audio_common::print_line);
  emit_mixer_event(shared, MixerEventKind::End,
                   MixerEvent(MixerPcm{std::move(pcm), taken->targetSampleRate, taken->targetChannels}));
  audio_common::print_line("End: done");
  taken.reset();
}

void discard_mixer_session(MixerShared& shared) {
  std::lock_guard session_guard(shared.sessionLock);
  std::optional<MixerSession> taken = std::exchange(shared.session, std::nullopt);
  if (taken) (void)stop_and_join(*taken, no_line);
}

}  // namespace audio_mixer
