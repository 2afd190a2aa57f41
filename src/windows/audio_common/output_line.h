// One line on standard output, flushed at its end, for the audio threads' progress lines.
#pragma once

#include <cstdio>
#include <string>

namespace audio_common {

inline void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace audio_common
