// The mixer thread: packets of both capture threads in, blocks to the data pump, the whole session's
// PCM as its result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windows/audio_common/channel.h"
#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/session_channels.h"

namespace audio_mixer {

struct MixerThreadArgs {
  audio_common::Sender<std::string> errors;
  audio_common::Sender<MixedBlock> blocks;
  audio_common::Receiver<CapturePacket> packets;
  audio_common::Receiver<ControlMessage> control;  // shares its signal with packets
  MixSettings settings;
  std::shared_ptr<StopFlag> stop;
  std::shared_ptr<SourceEnableFlags> flags;
};

// How long one wait for a packet or a control message lasts.
inline constexpr int kMixerWaitMs = 30;

std::vector<int16_t> mixer_thread(MixerThreadArgs args);

}  // namespace audio_mixer
