// The mixer's signal path without threads: packets of either source in, blocks of 16-bit PCM out.
// Resampling, channel mapping, alignment by capture time, balance, mixing and block cutting are free
// functions or small value types; MixerCore strings them together and MixerStepper runs the turn
// and time-out rules of the mixer thread over an injected clock, so tests reach every rule without
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windows/audio_mixer/sample_ring.h"

namespace audio_mixer {

enum class CaptureSource : uint8_t { Loopback = 0, Microphone = 1 };

const char* fmt_capture_source(CaptureSource source);

// One packet of one endpoint at the endpoint's own rate and channel count.
struct CapturePacket {
  std::vector<float> samples;  // interleaved, frames x channels
  double captureTime = 0;      // seconds on the performance counter
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  CaptureSource source = CaptureSource::Loopback;
};

using MixedBlock = std::vector<int16_t>;

// What the mixer takes from the session's configuration snapshot.
struct MixSettings {
  uint32_t targetSampleRate = 16000;
  uint16_t targetChannels = 1;
  uint32_t blockMs = 20;
  float micMixRatio = 0.75f;
  float loopbackMixRatio = 0.25f;
  bool enableAutoBalance = true;
  float maxBalanceGain = 2.0f;
  float silenceThreshold = 0.0001f;
};

struct SourceFlags {
  bool loopback = true;
  bool mic = true;
  friend bool operator==(const SourceFlags&, const SourceFlags&) = default;
};

struct BlockSize {
  uint64_t frames = 0;
  uint64_t samples = 0;
};

inline constexpr const char* kInvalidBlockSizeText =
    "Invalid mixer block size (check block_ms/target_sample_rate/target_channels)";

// block_frames = (blockMs / 1000 x rate) in 32-bit float, truncated with saturation.
BlockSize mixer_block_size(uint32_t block_ms, uint32_t target_rate, uint16_t target_channels);

// The text that refuses a session's settings before anything is allocated, or none. A block of no
// samples, a block or rate too large to hold, and a channel count the mixer cannot map are refused.
std::optional<std::string> check_mix_settings(const MixSettings& settings, const BlockSize& size);

// A 64-bit float rounded half away from zero and converted to an unsigned 64-bit integer with
// saturation (negative and NaN give 0).
uint64_t round_to_u64(double value);

// Linear interpolation from one rate to another over a stream of packets: the read position and the
// last input frame carry over, so consecutive packets resample as one signal. Output sample i lies
// at input position i x (source rate / target rate); y = s1 x f + (1 - f) x s0 in 32-bit float.
class LinearResampler {
 public:
  // Appends the output frames the input now allows (interleaved, `channels` per frame) to out.
  void process(const float* in, size_t frames, uint16_t channels, uint32_t source_rate, uint32_t target_rate,
               std::vector<float>& out);
  // The same in two steps, for a caller that keeps its own buffer: begin() takes the packet's shape
  // (a new shape starts a new stream) and gives how many frames at most the packet makes;
  // process_into() writes them to out, which has room for that many, and gives how many it wrote.
  size_t begin(size_t frames, uint16_t channels, uint32_t source_rate, uint32_t target_rate);
  size_t process_into(const float* in, size_t frames, float* out);
  void reset();

 private:
  size_t frame_bound(size_t frames) const;

  uint32_t source_rate_ = 0;
  uint32_t target_rate_ = 0;
  uint16_t channels_ = 0;
  double ratio_ = 0;
  uint64_t produced_ = 0;  // output frames so far
  uint64_t consumed_ = 0;  // input frames of earlier packets
  std::vector<float> last_frame_;  // the previous packet's last frame, input index -1
};

// Mono: the mean of all channels; stereo: copy, duplicate, or the means of even and odd channels.
// Appends frames x target_channels samples; returns false for a target count other than 1 or 2.
bool map_to_target_channels(const float* in, size_t frames, uint16_t channels, uint16_t target_channels,
                            std::vector<float>& out);
// The same into out, which has room for frames x target_channels samples (1 or 2 channels).
void map_to_target_channels(const float* in, size_t frames, uint16_t channels, uint16_t target_channels, float* out);

struct SourceQueue {
  std::optional<double> firstCaptureTime;
  SampleRing ring;
  uint64_t pushedTotal = 0;     // packet samples taken since the last clear, queued or dropped (no padding)
  uint64_t enqueuedFrames = 0;  // every frame queued since the last clear: padding, fill and packets
  uint64_t fillFrames = 0;      // silence queued for an idle source, still at the back of the ring
  uint64_t fillSinceAudio = 0;  // silence placed after the source's own audio, mixed or still queued
  double silentSince = 0;       // local time from which the source's silence counts
  double packetSeconds = 0;     // length of its last packet; 0 before the first
  LinearResampler resampler;
  void clear(double now);
};

// Balance gains and the mix of one block into 16-bit PCM; both buffers hold block_samples values.
void mix_block(const float* loopback_block, const float* mic_block, size_t block_samples, SourceFlags enabled,
               const MixSettings& settings, int16_t* out);

// Frames of silence that alignment may insert at once: one second at the target rate.
inline constexpr double kMaxAlignmentSeconds = 1.0;
// A source more than this late for its next packet counts as idle.
inline constexpr double kIdleSeconds = 0.2;
// The longest packet a capture stream hands over: its whole 300 ms buffer. Until a source's first
// packet shows its length, its next packet is awaited for that long.
inline constexpr double kLongestPacketSeconds = 0.3;

class MixerCore {
 public:
  MixerCore(const MixSettings& settings, const BlockSize& size, SourceFlags flags, double now);

  // Turn step 1: a change of flags empties both queues and restarts alignment; otherwise the queue of
  // a disabled source is emptied.
  void begin_turn(SourceFlags flags, double now);
  // Converts a packet to the target rate and channels and queues it, aligned by capture time. A
  // packet without channels or rate cannot be split into frames and is dropped.
  void push_packet(const CapturePacket& packet, SourceFlags flags, double now);
  // With both sources enabled, a source that is idle while the other still delivers gets silence up
  // to the length of the other's queue, so the other's blocks are not held back. The silence gives
  // way when the source comes back: its packets go where their capture times say, and the frames
  // that fall on silence already mixed are dropped and counted.
  void fill_idle(SourceFlags flags, double now);
  // Cuts and mixes one block when at least one source is enabled and every enabled source has a
  // full block queued.
  bool mix_one(SourceFlags flags, MixedBlock& out);

  const SourceQueue& queue(CaptureSource source) const { return source == CaptureSource::Loopback ? loopback_ : mic_; }
  bool aligned() const { return aligned_; }
  double earliest() const { return earliest_; }
  const BlockSize& block_size() const { return size_; }
  // Frames of a source's packets dropped because the mix had passed their time without them: silence
  // was mixed in their place.
  uint64_t dropped_frames(CaptureSource source) const { return dropped_[static_cast<int>(source)]; }

 private:
  SourceQueue& queue_of(CaptureSource source) { return source == CaptureSource::Loopback ? loopback_ : mic_; }
  SourceQueue& other_of(CaptureSource source) { return source == CaptureSource::Loopback ? mic_ : loopback_; }
  uint64_t padding_frames(double seconds) const;
  void align_and_push(SourceQueue& q, SourceQueue& other, bool q_is_loopback, double capture_time, SourceFlags flags);
  uint64_t place_after_fill(SourceQueue& q, double start, uint64_t frames);

  MixSettings settings_;
  BlockSize size_;
  SourceFlags previous_;
  SourceQueue loopback_;
  SourceQueue mic_;
  bool aligned_ = false;
  double earliest_ = 0;
  uint64_t dropped_[2] = {0, 0};  // by CaptureSource, for the whole session
  std::vector<float> loopback_block_;
  std::vector<float> mic_block_;
  std::vector<float> resampled_;
  std::vector<float> mapped_;
};

// What the mixer thread reads while it runs, so tests can drive it with a clock and flags of their own.
class MixerInputs {
 public:
  virtual ~MixerInputs() = default;
  virtual SourceFlags flags() = 0;
  virtual bool stop_requested() = 0;
  virtual double now() = 0;  // monotonic seconds
  virtual bool packet_waiting() = 0;
};

enum class Step { Continue, End };

// The mixer thread's rules between its waits: the caller waits on its channels and reports what
// the wait gave. Every block is appended to pcm() and handed to the sink.
class MixerStepper {
 public:
  using BlockSink = std::function<void(MixedBlock&&)>;

  // Reads the flags and the time once: the previous flags and the last packet time start there.
  MixerStepper(const MixSettings& settings, const BlockSize& size, MixerInputs& inputs, BlockSink sink);

  // Turn steps 1 and 2: flags, then a pending control message (or disconnection) or the stop flag.
  Step begin_turn(bool control_pending);
  Step on_packet(const CapturePacket& packet);
  Step on_timeout();

  std::vector<int16_t>& pcm() { return pcm_; }
  const MixerCore& core() const { return core_; }

 private:
  void block_loop();

  MixerInputs& inputs_;
  MixerCore core_;
  BlockSink sink_;
  double last_packet_at_;
  std::vector<int16_t> pcm_;
};

}  // namespace audio_mixer
