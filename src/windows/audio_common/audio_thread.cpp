#include "windows/audio_common/audio_thread.h"

#include "module/binding.h"

namespace audio_common {

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& fault) {
    return fault.what();
  } catch (...) {
    return "unknown fault";
  }
}

void fail_spawn(const std::system_error& failure) {
  binding::fatal(std::string("failed to spawn thread: ") + failure.what());
}

}  // namespace audio_common
