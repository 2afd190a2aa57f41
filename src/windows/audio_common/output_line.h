// One line on standard output, flushed at its end, for the audio threads' progress lines.
#pragma once

#include <cstdio>
#include <string>

namespace audio_common {

// One write of the whole line, so that lines of threads writing at once never interleave.
inline void print_line(const std::string& line) {
  const std::string whole = line + '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace audio_common
