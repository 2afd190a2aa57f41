// The recorder's chunk pipeline as plain functions over sample runs: resampling, channel mapping,
// encoding, the WAV header and the bounds that keep a stream's buffers sane. No threads, no COM.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace recorder {

// ---- Formats --------------------------------------------------------------------------------------

enum class RecorderFormat : uint8_t { PcmS16le = 0, WavS16le = 1, PcmF32le = 2 };

// "pcm_s16le", "wav_s16le" or "pcm_f32le".
const char* format_label(RecorderFormat format);

// The format a caller's text names, compared after lower-casing; nullopt for any other text.
std::optional<RecorderFormat> format_from_text(std::string_view text);

// "Unsupported format: <text>. Supported: pcm | wav | f32", quoting the text as given.
std::string unsupported_format_message(std::string_view text);

// Lower-cases ASCII letters and leaves every other byte as it is. For matching against ASCII
// keywords this equals the Unicode default case mapping: the only non-ASCII character that maps to
// an ASCII letter is KELVIN SIGN (to "k"), and no keyword compared this way holds a "k".
std::string ascii_lower(std::string_view text);

// ---- Bounds ---------------------------------------------------------------------------------------

// Stream shapes outside these are refused before anything is allocated. Within them a WAV header's
// byte rate (rate x channels x 2) and block align (channels x 2) fit their fields.
inline constexpr uint32_t kMaxSampleRate = 768000;
inline constexpr uint32_t kMaxChannels = 256;
// The most output samples one chunk may make (64 MiB of floats); a bigger chunk is skipped.
inline constexpr uint64_t kMaxChunkSamples = uint64_t{1} << 24;

// nullopt when the rate and channel count are usable, else the text that refuses them. `what` names
// the side ("device", "target") in the text.
std::optional<std::string> check_stream_shape(uint32_t sample_rate, uint32_t channels, const char* what);

// ---- Steps ----------------------------------------------------------------------------------------

// Linear resampling of an interleaved stream whose position carries from one block to the next, so
// that the output of consecutive blocks is the output of their concatenation: no frame is dropped
// at a block edge and no edge is stretched. Output frame n sits at input position n x in/out; a
// frame is made once the input frame after its position has arrived, so the output lags the input
// by at most one input frame. The position is kept as an exact fraction.
class StreamResampler {
 public:
  StreamResampler(uint16_t channels, uint32_t in_rate, uint32_t out_rate);
  // Back to output frame 0 at input frame 0, with no history.
  void reset();
  // Upper bound of the frames process() makes from `in_frames` more input frames.
  uint64_t max_output_frames(uint64_t in_frames) const;
  // Appends the frames this block completes to `out`. A trailing partial frame is ignored.
  void process(std::span<const float> in, std::vector<float>& out);
  // The same into `out`, which has room for max_output_frames of the block; gives the frame count.
  size_t process_into(std::span<const float> in, float* out);

 private:
  uint16_t channels_;
  uint32_t in_rate_;
  uint32_t out_rate_;
  // Position of the next output frame relative to the first frame of the next block: frame_ whole
  // input frames plus rest_/out_rate. Frame -1 is the kept last frame of the previous block.
  int64_t frame_ = 0;
  uint32_t rest_ = 0;
  std::vector<float> last_;  // the previous block's last frame
};

// Channel mapping: unchanged when the counts are equal; otherwise each whole frame's mean (summed in
// channel order) written `target` times, or nothing when either count is 0. Appends to `out`.
void downmix_and_replicate(std::span<const float> in, uint16_t device_channels, uint16_t target_channels,
                           std::vector<float>& out);
// The same for different counts into `out`, which has room for the result; gives the sample count.
size_t downmix_into(std::span<const float> in, uint16_t device_channels, uint16_t target_channels, float* out);

// One float as signed 16-bit: clamped to [-1, 1], times 32767, truncated; NaN gives 0.
inline int16_t encode_s16(float sample) {
  if (sample != sample) return 0;
  const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  return static_cast<int16_t>(clamped * 32767.0f);
}

// Appends the encoded samples (s16 or f32 little-endian) to `out`.
void encode_recorder_chunk(std::span<const float> samples, RecorderFormat format, std::vector<uint8_t>& out);

inline constexpr size_t kWavHeaderBytes = 44;
using WavHeader = std::array<uint8_t, kWavHeaderBytes>;

// The 44-byte RIFF/WAVE header of 16-bit PCM. The RIFF and data sizes saturate at 0xFFFFFFFF
// instead of wrapping; byte rate and block align are computed wide and saturate likewise.
WavHeader build_wav_header(uint16_t channels, uint32_t sample_rate, uint64_t data_bytes);

// Whole milliseconds of a duration given in ticks of `frequency` per second, rounded down, without
// overflow for any tick count.
int64_t ticks_to_ms(int64_t ticks, int64_t frequency);

// ---- The pipeline of one stream ------------------------------------------------------------------

struct StreamShape {
  uint16_t device_channels = 0;
  uint32_t device_sample_rate = 0;
  uint32_t target_sample_rate = 0;
  uint16_t target_channels = 0;
  RecorderFormat format = RecorderFormat::PcmS16le;
};

struct EncodedChunk {
  std::vector<uint8_t> bytes;
  uint64_t frames = 0;
};

// The conversion of one stream's blocks, keeping its resampler's position and its working buffers
// from block to block. Build it only for a shape that check_stream_shape accepts on both sides.
class ChunkPipeline {
 public:
  explicit ChunkPipeline(const StreamShape& shape);
  const StreamShape& shape() const { return shape_; }
  // A new recording: the resampler starts again at frame 0.
  void reset();
  // One delivered block to encoded bytes, or the text of why the block was skipped (too large, or
  // its buffers could not be allocated). Only making that text can throw (std::bad_alloc).
  std::variant<EncodedChunk, std::string> convert(std::span<const float> block);

 private:
  StreamShape shape_;
  StreamResampler resampler_;
  std::vector<float> resampled_;
  std::vector<float> mapped_;
};

}  // namespace recorder
