#include "windows/audio_tool/device_match.h"

#include "platform/unicode_text.h"

namespace audio_tool {

std::string normalize_device_name(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  platform::for_each_code_point(name, [&](char32_t c) {
    if (platform::is_alphanumeric(c)) platform::append_lower_utf8(c, key);
  });
  return key;
}

Candidacy candidacy(std::string_view endpoint_key, std::string_view device_key) {
  if (device_key == endpoint_key) return Candidacy::Exact;
  if (endpoint_key.find(device_key) != std::string_view::npos ||
      device_key.find(endpoint_key) != std::string_view::npos)
    return Candidacy::Partial;
  return Candidacy::None;
}

int configuration_score(const EndpointMixFormat& config, const EndpointMixFormat& mix_format) {
  return (config.sample_rate == mix_format.sample_rate ? 2 : 0) + (config.channels == mix_format.channels ? 2 : 0);
}

std::optional<size_t> choose_input_device(
    std::string_view endpoint_name, const std::optional<EndpointMixFormat>& mix_format,
    const std::vector<std::optional<std::string>>& device_names,
    const std::function<std::optional<EndpointMixFormat>(size_t)>& default_config) {
  const std::string key = normalize_device_name(endpoint_name);
  if (key.empty()) return std::nullopt;

  std::vector<size_t> exact;
  std::vector<size_t> partial;
  for (size_t i = 0; i < device_names.size(); ++i) {
    if (!device_names[i]) continue;
    switch (candidacy(key, normalize_device_name(*device_names[i]))) {
      case Candidacy::Exact:
        exact.push_back(i);
        break;
      case Candidacy::Partial:
        partial.push_back(i);
        break;
      case Candidacy::None:
        break;
    }
  }

  if (exact.empty()) return partial.size() == 1 ? std::optional<size_t>(partial.front()) : std::nullopt;
  if (exact.size() == 1) return exact.front();
  if (!mix_format) return std::nullopt;

  // Equals are told apart by their default configuration; a tie for the best is no answer.
  int best = -1;
  size_t best_index = 0;
  bool tie = false;
  for (size_t i : exact) {
    const std::optional<EndpointMixFormat> config = default_config(i);
    if (!config) continue;
    const int score = configuration_score(*config, *mix_format);
    if (score > best) {
      best = score;
      best_index = i;
      tie = false;
    } else if (score == best) {
      tie = true;
    }
  }
  if (best < 0 || tie) return std::nullopt;
  return best_index;
}

}  // namespace audio_tool
