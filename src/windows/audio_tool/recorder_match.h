// The COM side of matching a capture endpoint to the recorder's input device: gathers the
// endpoint's name and mix format and the input devices, takes the endpoint's own device when the
// layer lists it, and asks choose_input_device otherwise.
#pragma once

#include <optional>
#include <string>

#include "module/binding.h"
#include "windows/audio_stream/audio_stream.h"

namespace audio_tool {

struct MatchedInputDevice {
  audio_stream::DeviceHandle device;
  std::string name;
};

// For a WASAPI endpoint id (compared byte for byte with the active capture endpoints' ids): the one
// input device that belongs to it, none, or an error. Runs on the calling thread in a
// multithreaded apartment of its own (or in the single-threaded one the thread is already in).
binding::Result<std::optional<MatchedInputDevice>> match_recorder_input_device(const std::string& endpoint_id);

}  // namespace audio_tool
