// What a mixer session's threads share: the live source flags, the stop flag and the four channels.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <tuple>

#include "windows/audio_common/channel.h"
#include "windows/audio_mixer/mixer_core.h"

namespace audio_mixer {

// The two live source flags that setConfig writes and the session's threads read per packet and turn.
struct SourceEnableFlags {
  std::atomic<bool> recordLoopback{true};
  std::atomic<bool> recordMic{true};
  SourceFlags load() const {
    return {recordLoopback.load(std::memory_order_relaxed), recordMic.load(std::memory_order_relaxed)};
  }
};

using StopFlag = std::atomic<bool>;

struct ControlMessage {};

// The session's channels, made in the order packet, control, block, error. The packet and control
// channels share one signal, so the mixer thread can wait on both at once.
struct SessionChannels {
  audio_common::Sender<CapturePacket> packetSender;
  audio_common::Receiver<CapturePacket> packetReceiver;
  audio_common::Sender<ControlMessage> controlSender;
  audio_common::Receiver<ControlMessage> controlReceiver;
  audio_common::Sender<MixedBlock> blockSender;
  audio_common::Receiver<MixedBlock> blockReceiver;
  audio_common::Sender<std::string> errorSender;
  audio_common::Receiver<std::string> errorReceiver;
};

inline SessionChannels make_session_channels() {
  auto inputs = std::make_shared<audio_common::ChannelSignal>();
  SessionChannels c;
  std::tie(c.packetSender, c.packetReceiver) = audio_common::make_channel<CapturePacket>(inputs);
  std::tie(c.controlSender, c.controlReceiver) = audio_common::make_channel<ControlMessage>(inputs);
  std::tie(c.blockSender, c.blockReceiver) = audio_common::make_channel<MixedBlock>();
  std::tie(c.errorSender, c.errorReceiver) = audio_common::make_channel<std::string>();
  return c;
}

}  // namespace audio_mixer
