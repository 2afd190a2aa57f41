// A capture script's samples for the mixer tests: a ramp of 100 steps from 0 to 0.495 in every
// channel, as 32-bit float or as 16-bit PCM, following the endpoint's format.
#pragma once

#include <cstdint>
#include <cstring>

#include "winsim/control_capture.h"

inline winsim::SampleGenerator ramp() {
  return [](uint64_t first, uint32_t frames, const WAVEFORMATEX& format, uint8_t* out) {
    for (uint32_t f = 0; f < frames; ++f)
      for (unsigned c = 0; c < format.nChannels; ++c) {
        const float v = static_cast<float>((first + f) % 100) / 200.0f;
        if (format.wBitsPerSample == 32) {
          std::memcpy(out + (f * format.nChannels + c) * 4, &v, 4);
        } else {
          const auto sample = static_cast<int16_t>(v * 32767);
          std::memcpy(out + (f * format.nChannels + c) * 2, &sample, 2);
        }
      }
  };
}
