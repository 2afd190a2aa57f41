// The control side of winsim's capture streams: what each endpoint's capture streams deliver, and
// what the module did with them.
//
// A stream is an IAudioClient initialised on an endpoint, for capture on a capture endpoint or for
// loopback (AUDCLNT_STREAMFLAGS_LOOPBACK) on a render endpoint. While it runs (Start to Stop) its
// packets come from the endpoint's script: paced, one packet of `packet_frames` every
// packet_frames / rate on winsim's clock (virtual time included), or pushed by the test. Each packet
// signals the stream's event once. A packet's QPC position is the performance counter (100 ns) at its
// first frame: the time it was due for a paced packet, the time it was pushed otherwise. Taking an
// endpoint out of the list (set_audio_endpoints) or out of the active state (set_audio_endpoint_state)
// makes its streams answer AUDCLNT_E_DEVICE_INVALIDATED.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winsim/core_audio.h"

namespace winsim {

// Writes `frames` frames in the stream's format, starting at frame `first_frame` of the stream.
using SampleGenerator =
    std::function<void(uint64_t first_frame, uint32_t frames, const WAVEFORMATEX& format, uint8_t* out)>;

struct CaptureScript {
  uint32_t packet_frames = 0;  // 0: no paced packets
  SampleGenerator generator;   // none: silence (zero bytes)
  DWORD flags = 0;             // buffer flags of paced packets
  bool idle = false;           // no paced packets at all: a loopback stream while nothing plays
};

// The script of the streams initialised on the endpoint from now on (loopback or capture streams).
void set_capture_script(const std::u16string& endpoint_id, bool loopback, CaptureScript script);

struct PushedPacket {
  uint32_t frames = 0;
  DWORD flags = 0;
  std::optional<uint64_t> qpc_position;  // none: the performance counter now
  std::vector<uint8_t> data;             // empty: from the script's generator
};
// Queues the packet on every running stream of the endpoint of that kind and signals each one's
// event; answers how many streams took it.
int push_capture_packet(const std::u16string& endpoint_id, bool loopback, const PushedPacket& packet);

struct CaptureStreamInfo {
  bool initialized = false;
  bool started = false;
  AUDCLNT_SHAREMODE share_mode = AUDCLNT_SHAREMODE_SHARED;
  DWORD stream_flags = 0;
  REFERENCE_TIME buffer_duration = 0;
  REFERENCE_TIME periodicity = 0;
  bool session_guid = false;
  WAVEFORMATEX format{};
  bool event_set = false;
  uint64_t packets_queued = 0;
  uint64_t packets_released = 0;  // released in full (ReleaseBuffer with the packet's frame count)
  size_t packets_pending = 0;
};
// The live streams of the endpoint of that kind, oldest first.
std::vector<CaptureStreamInfo> capture_streams(const std::u16string& endpoint_id, bool loopback);
// Waits (really, up to timeout_ms) until the streams of the endpoint of that kind have queued
// `count` packets in all since the last reset, each with its event signalled.
bool wait_for_queued_packets(const std::u16string& endpoint_id, bool loopback, uint64_t count, uint64_t timeout_ms);
// Waits (really, up to timeout_ms) until the streams of the endpoint of that kind have released
// `count` packets in all since the last reset.
bool wait_for_released_packets(const std::u16string& endpoint_id, bool loopback, uint64_t count, uint64_t timeout_ms);

}  // namespace winsim
