// Sample layouts of mix formats and the conversion of packets to floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "windows/audio_mixer/sample_format.h"

namespace {

using namespace audio_mixer;

MixFormat format(uint16_t tag, uint16_t channels, uint16_t block_align, uint16_t bits, FormatGuid sub = {}) {
  return MixFormat{tag, channels, 48000, block_align, bits, sub};
}

TEST(MixFormatLayout, Table) {
  struct Row {
    MixFormat format;
    uint16_t bytes;  // 0: refused
    bool is_float;
    const char* error;
  };
  const FormatGuid sub2{0x00000002, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  const Row rows[] = {
      {format(1, 2, 4, 16), 2, false, nullptr},
      {format(1, 1, 3, 24), 3, false, nullptr},
      {format(1, 1, 1, 8), 1, false, nullptr},  // passes here, refused per packet
      {format(1, 1, 2, 12), 2, false, nullptr},
      {format(3, 2, 8, 32), 4, true, nullptr},
      {format(0xFFFE, 2, 8, 32, kSubtypeIeeeFloat), 4, true, nullptr},
      {format(0xFFFE, 2, 8, 32, kSubtypePcm), 4, false, nullptr},  // 24 valid bits in 32-bit containers
      {format(0xFFFE, 2, 6, 24, kSubtypePcm), 3, false, nullptr},
      {format(2, 2, 4, 16), 0, false, "Unsupported format tag: 2"},
      {format(0xFFFE, 2, 4, 16, sub2), 0, false, "Unsupported SubFormat: 00000002-0000-0010-8000-00AA00389B71"},
      {format(0xFFFE, 0, 4, 16, kSubtypePcm), 0, false, "Unsupported mix format: 0 channels"},
      {format(1, 0, 4, 16), 0, false, "Unsupported mix format: 0 channels"},
      {format(3, 2, 16, 64), 0, false, "Unsupported float bits_per_sample: 64"},
      {format(0xFFFE, 2, 4, 16, kSubtypeIeeeFloat), 0, false, "Unsupported float bits_per_sample: 16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.format.format_tag) + " " + std::to_string(row.format.bits_per_sample));
    const auto layout = sample_layout(row.format);
    if (row.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(layout));
      EXPECT_EQ(std::get<std::string>(layout), row.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<SampleLayout>(layout));
      EXPECT_EQ(std::get<SampleLayout>(layout).bytes_per_sample, row.bytes);
      EXPECT_EQ(std::get<SampleLayout>(layout).is_float, row.is_float);
    }
  }
}

TEST(PcmToF32, IntegerWidthsAndFloats) {
  struct Row {
    std::vector<uint8_t> bytes;
    uint16_t width;
    std::vector<float> expected;
  };
  const Row rows[] = {
      {{0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF}, 2, {-1.0f, 32767.0f / 32768, std::ldexp(1.0f, -15), -std::ldexp(1.0f, -15)}},
      {{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
       3,
       {-1.0f, 8388607.0f / 8388608, std::ldexp(1.0f, -23), -std::ldexp(1.0f, -23)}},
      {{0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}, 4, {-1.0f, std::ldexp(1.0f, -23), 0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    const auto out = pcm_to_f32(row.bytes.data(), row.expected.size(), row.width, false);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(out));
    EXPECT_EQ(std::get<std::vector<float>>(out), row.expected);
  }
  const float floats[] = {0.25f, -1.5f, 2.0f};
  const auto out = pcm_to_f32(reinterpret_cast<const uint8_t*>(floats), 3, 4, true);
  EXPECT_EQ(std::get<std::vector<float>>(out), (std::vector<float>{0.25f, -1.5f, 2.0f}));
}

TEST(PcmToF32, RefusesOtherWidthsAndReadsNoSilentBuffer) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  for (uint16_t width : {0, 1, 5, 8}) {
    const auto out = pcm_to_f32(bytes, 2, width, false);
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_EQ(std::get<std::string>(out), "Unsupported PCM bytes_per_sample: " + std::to_string(width));
  }
  // A silent packet gives zeros without reading its buffer (null here).
  const auto silent = packet_to_f32(nullptr, 3, 2, SampleLayout{2, false}, true);
  EXPECT_EQ(std::get<std::vector<float>>(silent), std::vector<float>(6, 0.0f));
  const auto loud = packet_to_f32(bytes, 1, 2, SampleLayout{2, false}, false);
  EXPECT_EQ(std::get<std::vector<float>>(loud), (std::vector<float>{513.0f / 32768, 1027.0f / 32768}));
}

}  // namespace
