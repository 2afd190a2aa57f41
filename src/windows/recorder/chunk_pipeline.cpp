#include "windows/recorder/chunk_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "windows/audio_common/stereo_mean.h"

namespace recorder {

static_assert(std::endian::native == std::endian::little, "samples are written in host byte order");

const char* format_label(RecorderFormat format) {
  switch (format) {
    case RecorderFormat::WavS16le:
      return "wav_s16le";
    case RecorderFormat::PcmF32le:
      return "pcm_f32le";
    case RecorderFormat::PcmS16le:
      break;
  }
  return "pcm_s16le";
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return lowered;
}

std::optional<RecorderFormat> format_from_text(std::string_view text) {
  const std::string lowered = ascii_lower(text);
  if (lowered == "pcm" || lowered == "s16le" || lowered == "pcm_s16le") return RecorderFormat::PcmS16le;
  if (lowered == "wav" || lowered == "wav_s16le") return RecorderFormat::WavS16le;
  if (lowered == "f32" || lowered == "pcm_f32" || lowered == "pcm_f32le") return RecorderFormat::PcmF32le;
  return std::nullopt;
}

std::string unsupported_format_message(std::string_view text) {
  return "Unsupported format: " + std::string(text) + ". Supported: pcm | wav | f32";
}

std::optional<std::string> check_stream_shape(uint32_t sample_rate, uint32_t channels, const char* what) {
  if (sample_rate == 0 || sample_rate > kMaxSampleRate)
    return std::string("Unsupported ") + what + " sample rate: " + std::to_string(sample_rate) +
           " Hz (supported: 1 to " + std::to_string(kMaxSampleRate) + ")";
  if (channels == 0 || channels > kMaxChannels)
    return std::string("Unsupported ") + what + " channel count: " + std::to_string(channels) +
           " (supported: 1 to " + std::to_string(kMaxChannels) + ")";
  return std::nullopt;
}

// ---- StreamResampler ------------------------------------------------------------------------------

StreamResampler::StreamResampler(uint16_t channels, uint32_t in_rate, uint32_t out_rate)
    : channels_(channels), in_rate_(in_rate), out_rate_(out_rate), last_(channels, 0.0f) {}

void StreamResampler::reset() {
  frame_ = 0;
  rest_ = 0;
  std::fill(last_.begin(), last_.end(), 0.0f);
}

uint64_t StreamResampler::max_output_frames(uint64_t in_frames) const {
  if (channels_ == 0 || in_rate_ == 0 || out_rate_ == 0) return 0;
  // Frames with a position before in_frames (plus the one kept frame), rounded up generously.
  const double bound = (static_cast<double>(in_frames) + 1.0) * out_rate_ / in_rate_ + 2.0;
  return bound >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bound);
}

void StreamResampler::process(std::span<const float> in, std::vector<float>& out) {
  const size_t at = out.size();
  out.resize(at + max_output_frames(in.size() / std::max<size_t>(channels_, 1)) * channels_);
  out.resize(at + process_into(in, out.data() + at) * channels_);
}

size_t StreamResampler::process_into(std::span<const float> in, float* out) {
  if (channels_ == 0 || in_rate_ == 0 || out_rate_ == 0) return 0;
  const int64_t frames = static_cast<int64_t>(in.size() / channels_);
  if (frames == 0) return 0;
  const size_t ch = channels_;
  const float* x = in.data();
  const double out_rate = static_cast<double>(out_rate_);
  const int64_t step_whole = in_rate_ / out_rate_;
  const uint32_t step_rest = in_rate_ % out_rate_;
  size_t count = 0;
  // A frame needs both neighbours: its position's frame and the next one.
  if (frame_ < frames - 1) {
    count = static_cast<size_t>((((frames - 1 - frame_) * uint64_t{out_rate_}) - rest_ + in_rate_ - 1) / in_rate_);
    const auto advance = [&] {
      frame_ += step_whole;
      rest_ += step_rest;
      if (rest_ >= out_rate_) {
        rest_ -= out_rate_;
        ++frame_;
      }
    };
    const auto fraction = [&] { return static_cast<float>(static_cast<double>(rest_) / out_rate); };
    size_t n = 0;
    // Between the previous block's last frame (-1) and this block's first.
    for (; n < count && frame_ < 0; ++n, advance()) {
      const float frac = fraction();
      for (size_t c = 0; c < ch; ++c) out[n * ch + c] = (x[c] - last_[c]) * frac + last_[c];
    }
    // Then within the block: (x1 - x0) x frac + x0 for each channel.
    float* o = out + n * ch;
    if (ch == 1) {
      for (; n < count; ++n, advance()) {
        const float frac = fraction();
        const float* x0 = x + frame_;
        *o++ = (x0[1] - x0[0]) * frac + x0[0];
      }
    } else if (ch == 2) {
      for (; n < count; ++n, advance()) {
        const float frac = fraction();
        const float* x0 = x + 2 * frame_;
        o[0] = (x0[2] - x0[0]) * frac + x0[0];
        o[1] = (x0[3] - x0[1]) * frac + x0[1];
        o += 2;
      }
    } else {
      for (; n < count; ++n, advance()) {
        const float frac = fraction();
        const float* x0 = x + static_cast<size_t>(frame_) * ch;
        for (size_t c = 0; c < ch; ++c) *o++ = (x0[ch + c] - x0[c]) * frac + x0[c];
      }
    }
  }
  frame_ -= frames;
  std::memcpy(last_.data(), x + static_cast<size_t>(frames - 1) * ch, ch * sizeof(float));
  return count;
}

// ---- Channel mapping and encoding ----------------------------------------------------------------

void downmix_and_replicate(std::span<const float> in, uint16_t device_channels, uint16_t target_channels,
                           std::vector<float>& out) {
  if (device_channels == target_channels) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  if (in.empty() || device_channels == 0 || target_channels == 0) return;
  const size_t start = out.size();
  out.resize(start + in.size() / device_channels * target_channels);
  downmix_into(in, device_channels, target_channels, out.data() + start);
}

size_t downmix_into(std::span<const float> in, uint16_t device_channels, uint16_t target_channels, float* out) {
  if (in.empty() || device_channels == 0 || target_channels == 0) return 0;
  const size_t frames = in.size() / device_channels;
  const float* x = in.data();
  float* o = out;
  size_t f = 0;
  if (device_channels == 2 && target_channels == 1) {
    audio_common::stereo_to_mono(x, frames, o);
    return frames;
  }
  const float divisor = static_cast<float>(device_channels);
  for (; f < frames; ++f, x += device_channels) {
    float sum = 0.0f;
    for (size_t c = 0; c < device_channels; ++c) sum += x[c];
    const float mono = sum / divisor;
    for (size_t c = 0; c < target_channels; ++c) *o++ = mono;
  }
  return frames * target_channels;
}

void encode_recorder_chunk(std::span<const float> samples, RecorderFormat format, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  if (format == RecorderFormat::PcmF32le) {
    out.resize(start + samples.size() * sizeof(float));
    if (!samples.empty()) std::memcpy(out.data() + start, samples.data(), samples.size() * sizeof(float));
    return;
  }
  out.resize(start + samples.size() * sizeof(int16_t));
  uint8_t* p = out.data() + start;
  const float* x = samples.data();
  const size_t n = samples.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Eight at a time, each as encode_s16 does it: NaN to 0, max(v, -1) and min(v, 1) are its two
  // comparisons, then the product truncated.
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), full = _mm_set1_ps(32767.0f);
  const auto four = [&](size_t at) {
    __m128 v = _mm_loadu_ps(x + at);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    return _mm_cvttps_epi32(_mm_mul_ps(v, full));
  };
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), _mm_packs_epi32(four(i), four(i + 4)));
#endif
  for (; i < n; ++i) {
    const int16_t v = encode_s16(x[i]);
    std::memcpy(p + 2 * i, &v, sizeof v);
  }
}

namespace {

void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint32_t saturate_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

}  // namespace

WavHeader build_wav_header(uint16_t channels, uint32_t sample_rate, uint64_t data_bytes) {
  WavHeader h{};
  std::memcpy(h.data() + 0, "RIFF", 4);
  // Saturate before adding 36 so that the sum cannot wrap either.
  put_u32(h.data() + 4, saturate_u32(std::min<uint64_t>(data_bytes, UINT64_MAX - 36) + 36));
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);
  put_u16(h.data() + 22, channels);
  put_u32(h.data() + 24, sample_rate);
  put_u32(h.data() + 28, saturate_u32(uint64_t{sample_rate} * channels * 2));
  const uint32_t block_align = uint32_t{channels} * 2;
  put_u16(h.data() + 32, block_align > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(block_align));
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, saturate_u32(data_bytes));
  return h;
}

int64_t ticks_to_ms(int64_t ticks, int64_t frequency) {
  if (ticks <= 0 || frequency <= 0) return 0;
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

// ---- ChunkPipeline --------------------------------------------------------------------------------

ChunkPipeline::ChunkPipeline(const StreamShape& shape)
    : shape_(shape), resampler_(shape.device_channels, shape.device_sample_rate, shape.target_sample_rate) {}

void ChunkPipeline::reset() { resampler_.reset(); }

std::variant<EncodedChunk, std::string> ChunkPipeline::convert(std::span<const float> block) {
  const StreamShape& s = shape_;
  const bool resample = s.device_sample_rate != s.target_sample_rate && s.device_channels > 0;
  const uint64_t in_frames = s.device_channels > 0 ? block.size() / s.device_channels : block.size();
  const uint64_t out_frames = resample ? resampler_.max_output_frames(in_frames) : in_frames;
  const uint64_t widest = std::max<uint64_t>({s.device_channels, s.target_channels, 1});
  if (out_frames > kMaxChunkSamples / widest) {
    return "Audio chunk of " + std::to_string(in_frames) + " frames skipped: converting it would need more than " +
           std::to_string(kMaxChunkSamples) + " samples";
  }
  try {
    // The working buffers keep their size from block to block: resizing fills only what they
    // grow by.
    std::span<const float> samples = block;
    if (resample) {
      resampled_.resize(out_frames * s.device_channels);
      samples = std::span<const float>(resampled_).first(resampler_.process_into(block, resampled_.data()) * s.device_channels);
    }
    if (s.device_channels != s.target_channels) {
      mapped_.resize(samples.size() / std::max<size_t>(s.device_channels, 1) * s.target_channels);
      samples = std::span<const float>(mapped_).first(downmix_into(samples, s.device_channels, s.target_channels, mapped_.data()));
    }
    EncodedChunk chunk;
    chunk.frames = s.target_channels > 0 ? samples.size() / s.target_channels : 0;
    encode_recorder_chunk(samples, s.format, chunk.bytes);
    return chunk;
  } catch (const std::bad_alloc&) {
    return "Audio chunk of " + std::to_string(in_frames) + " frames skipped: out of memory";
  }
}

}  // namespace recorder
