// Matching a Core Audio capture endpoint to one of the recorder's input devices, as a decision over
// plain values: the endpoint's name and mix format, the devices' names and their default input
// configurations. The COM side that gathers those values lives elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audio_tool {

// The matching key of a device or endpoint name: its alphanumeric characters (Unicode Alphabetic
// or Numeric), each replaced by its full lower-case mapping; everything else dropped.
// "Microphone (USB Audio Device)" gives "microphoneusbaudiodevice".
std::string normalize_device_name(std::string_view name);

// The sample rate and channel count of a mix format or a default input configuration.
struct EndpointMixFormat {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  bool operator==(const EndpointMixFormat&) const = default;
};

// How each device relates to the endpoint's key.
enum class Candidacy { None, Exact, Partial };
Candidacy candidacy(std::string_view endpoint_key, std::string_view device_key);

// The index of the one device that matches, or nullopt when none does or several tie.
// `device_names` holds each device's name in listing order (nullopt: the name could not be read and
// the device takes no part). `default_config(i)` reads device i's default input configuration
// (nullopt: unreadable); it is called only when two or more devices match exactly and the mix
// format is known.
std::optional<size_t> choose_input_device(
    std::string_view endpoint_name, const std::optional<EndpointMixFormat>& mix_format,
    const std::vector<std::optional<std::string>>& device_names,
    const std::function<std::optional<EndpointMixFormat>(size_t)>& default_config);

// The score of an exact candidate's configuration against the mix format: 2 for an equal rate plus
// 2 for an equal channel count.
int configuration_score(const EndpointMixFormat& config, const EndpointMixFormat& mix_format);

}  // namespace audio_tool
