// Sample layout of an endpoint's mix format and the conversion of one packet to 32-bit floats.
// Plain values only: the capture thread copies the fields it needs out of the WAVEFORMATEX block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace audio_mixer {

// A format GUID, field by field as it lies in memory (Data1..Data4).
struct FormatGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  friend bool operator==(const FormatGuid&, const FormatGuid&) = default;
};

inline constexpr uint16_t kFormatTagPcm = 1;
inline constexpr uint16_t kFormatTagIeeeFloat = 3;
inline constexpr uint16_t kFormatTagExtensible = 0xFFFE;
inline constexpr FormatGuid kSubtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr FormatGuid kSubtypeIeeeFloat{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The fields of a mix format that decide how its samples are read.
struct MixFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  FormatGuid sub_format{};  // read only for WAVE_FORMAT_EXTENSIBLE
};

struct SampleLayout {
  uint16_t bytes_per_sample = 0;
  bool is_float = false;
};

// "00000002-0000-0010-8000-00AA00389B71": upper-case groups 8-4-4-4-12, no braces.
std::string format_guid_text(const FormatGuid& guid);

// The layout of a mix format, or the text that refuses it. Integer widths are not checked here
// (pcm_to_f32 refuses them per packet); a format without channels and a float format whose
// samples are not 32 bits wide are refused, since no packet of theirs could be read safely.
std::variant<SampleLayout, std::string> sample_layout(const MixFormat& format);

// Converts `sample_count` little-endian samples to floats: integers onto [-1, 1), floats unchanged.
// Fails with "Unsupported PCM bytes_per_sample: N" for an integer width other than 2, 3 or 4.
std::variant<std::vector<float>, std::string> pcm_to_f32(const uint8_t* data, size_t sample_count,
                                                          uint16_t bytes_per_sample, bool is_float);

// The samples of one captured packet: zeros for a packet the endpoint marked silent (its buffer
// contents are undefined and are not read), else the converted buffer.
std::variant<std::vector<float>, std::string> packet_to_f32(const uint8_t* data, uint32_t frames, uint16_t channels,
                                                             const SampleLayout& layout, bool silent);

}  // namespace audio_mixer

namespace audio_mixer {

// A packet's capture time in seconds: its QPC position (100 ns units), or the local clock's reading
// when the endpoint flagged the position as wrong.
inline double packet_capture_time(uint64_t qpc_position, bool timestamp_error, double now_seconds) {
  return timestamp_error ? now_seconds : static_cast<double>(qpc_position) / 10'000'000.0;
}

}  // namespace audio_mixer
