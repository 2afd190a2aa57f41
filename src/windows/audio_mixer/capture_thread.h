// The capture threads: one endpoint each (the default render endpoint in loopback, or the default
// capture endpoint), shared mode with event-driven buffering, every packet converted to floats and
// sent to the mixer thread.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/win32.h"
#include "windows/audio_common/channel.h"
#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/sample_format.h"
#include "windows/audio_mixer/session_channels.h"

namespace audio_mixer {

struct CaptureThreadArgs {
  audio_common::Sender<CapturePacket> packets;
  std::shared_ptr<StopFlag> stop;
  audio_common::Sender<std::string> errors;
  std::shared_ptr<SourceEnableFlags> flags;
};

// How long one wait for the buffer event lasts, in milliseconds.
inline constexpr DWORD kCaptureWaitMs = 50;
// The stream buffer asked for: 300 ms in 100 ns units.
inline constexpr REFERENCE_TIME kCaptureBufferDuration = 3'000'000;
// The mixer awaits a source's first packet for as long as this buffer holds.
static_assert(static_cast<double>(kCaptureBufferDuration) / 1e7 == kLongestPacketSeconds);

void capture_thread(CaptureSource source, CaptureThreadArgs args);
void loopback_capture_thread(CaptureThreadArgs args);
void mic_capture_thread(CaptureThreadArgs args);

// An auto-reset event, not signalled, unnamed; or the HRESULT of the failure.
std::variant<HANDLE, HRESULT> create_capture_event();
HRESULT initialize_audio_client_shared(IAudioClient* client, DWORD stream_flags, const WAVEFORMATEX* format);

// The fields of a mix format block that decide how its samples are read.
MixFormat mix_format_fields(const WAVEFORMATEX& format);

}  // namespace audio_mixer
