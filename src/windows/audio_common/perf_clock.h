// The performance counter in seconds: the clock that capture times and the mixer's idle tests share.
#pragma once

#include "platform/win32.h"

namespace audio_common {

inline double performance_seconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace audio_common
