#include "windows/audio_mixer/sample_format.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audio_mixer {

static_assert(std::endian::native == std::endian::little, "packet samples are read in host byte order");

std::string format_guid_text(const FormatGuid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::variant<SampleLayout, std::string> sample_layout(const MixFormat& f) {
  SampleLayout layout;
  uint32_t float_bits = 0;
  switch (f.format_tag) {
    case kFormatTagPcm:
      layout.bytes_per_sample = static_cast<uint16_t>((f.bits_per_sample + 7) / 8);
      break;
    case kFormatTagIeeeFloat:
      layout = {4, true};
      float_bits = f.bits_per_sample;
      break;
    case kFormatTagExtensible:
      if (f.channels == 0) return std::string("Unsupported mix format: 0 channels");
      if (f.sub_format == kSubtypePcm) {
        layout.bytes_per_sample = static_cast<uint16_t>(f.block_align / f.channels);
      } else if (f.sub_format == kSubtypeIeeeFloat) {
        layout = {4, true};
        float_bits = 8u * (f.block_align / f.channels);
      } else {
        return "Unsupported SubFormat: " + format_guid_text(f.sub_format);
      }
      break;
    default:
      return "Unsupported format tag: " + std::to_string(f.format_tag);
  }
  if (f.channels == 0) return std::string("Unsupported mix format: 0 channels");
  if (layout.is_float && float_bits != 32)
    return "Unsupported float bits_per_sample: " + std::to_string(float_bits);
  return layout;
}

namespace {

// 16-bit samples to floats, v / 32768 (exact: a power of two). Eight at a time where SSE2 is there:
// each is widened with its sign, converted and scaled exactly as one at a time.
void s16_to_f32(const uint8_t* data, size_t n, float* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
    _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
  }
#endif
  for (; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, data + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0f;
  }
}

}  // namespace

std::variant<std::vector<float>, std::string> pcm_to_f32(const uint8_t* data, size_t n, uint16_t bytes_per_sample,
                                                          bool is_float) {
  if (is_float) {
    if (n == 0) return std::vector<float>();
    // Copied straight into the new vector (no zero fill first); the buffer holds the floats.
    const auto* floats = reinterpret_cast<const float*>(data);
    if (reinterpret_cast<uintptr_t>(data) % alignof(float) == 0) return std::vector<float>(floats, floats + n);
    std::vector<float> out(n);
    std::memcpy(out.data(), data, n * sizeof(float));
    return out;
  }
  std::vector<float> out;
  switch (bytes_per_sample) {
    case 2:
      out.resize(n);
      s16_to_f32(data, n, out.data());
      return out;
    case 3:
      out.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* b = data + 3 * i;
        int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        if (v & 0x800000) v -= 0x1000000;
        out[i] = static_cast<float>(v) / 8388608.0f;
      }
      return out;
    case 4:
      out.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* b = data + 4 * i;
        const auto v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
        out[i] = static_cast<float>(v) / 2147483648.0f;
      }
      return out;
    default:
      return "Unsupported PCM bytes_per_sample: " + std::to_string(bytes_per_sample);
  }
}

std::variant<std::vector<float>, std::string> packet_to_f32(const uint8_t* data, uint32_t frames, uint16_t channels,
                                                             const SampleLayout& layout, bool silent) {
  const size_t n = static_cast<size_t>(frames) * channels;
  if (silent) return std::vector<float>(n, 0.0f);
  return pcm_to_f32(data, n, layout.bytes_per_sample, layout.is_float);
}

}  // namespace audio_mixer
