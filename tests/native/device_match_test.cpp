// The endpoint-to-input-device decision over plain names and configurations.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "windows/audio_tool/device_match.h"

namespace {

using namespace audio_tool;

// Two spellings of one name must give the same key, so spaces, punctuation and symbols vanish and
// case is folded beyond ASCII too. Letters inside punctuation stay: Realtek(R) Audio becomes
// realtekraudio.
TEST(DeviceNameKey, KeepsLettersAndDigitsLowerCased) {
  struct Case {
    const char* name;
    const char* key;
  };
  // Some literals are split, as before the final 2 and before AB, because a hex escape takes in
  // every hex digit that follows it.
  const Case cases[] = {
      {"Microphone (USB Audio Device)", "microphoneusbaudiodevice"},
      {"microphone - usb audio device", "microphoneusbaudiodevice"},
      {"Mikrofon (\xC3\x84\xC3\xA4ni)", "mikrofon\xC3\xA4\xC3\xA4ni"},                          // Ääni
      {"\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E (Realtek(R) Audio)", "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8Erealtekraudio"},  // 麦克风
      {"\xD0\x9C\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD 2", "\xD0\xBC\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD" "2"},  // Микрофон
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},          // İ lower-cases to i and a combining dot
      {"Line \xE2\x85\xA0 \xC2\xB2", "line\xE2\x85\xB0\xC2\xB2"},  // Roman numeral Ⅰ -> ⅰ, superscript two kept
      {"\xF0\x9F\x8E\xA4 (\xE2\x84\xA2)", ""},          // 🎤 (™): no letter or digit
      {"", ""},
      {"\xFF\xFE" "AB", "ab"},                          // invalid bytes dropped
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_device_name(c.name), c.key) << c.name;
}

// A name of nullopt is one that could not be read, which is not the same as a name without letters
// or digits. A config of nullopt is a configuration that could not be read.
struct Device {
  std::optional<std::string> name;
  std::optional<EndpointMixFormat> config;
};

struct Decision {
  std::optional<size_t> index;
  // Indexes in the order their configurations were asked for, so a test can also check that none
  // was read.
  std::vector<size_t> configs_read;
};

// Runs the real choice over a table of devices. Every device keeps its place in the list of names,
// even with an unreadable name, so the chosen index and the indexes given to the callback both
// refer to the table.
Decision decide(const std::string& endpoint, std::optional<EndpointMixFormat> mix, const std::vector<Device>& devices) {
  std::vector<std::optional<std::string>> names;
  for (const Device& d : devices) names.push_back(d.name);
  Decision decision;
  decision.index = choose_input_device(endpoint, mix, names, [&](size_t i) {
    // Noted before the configuration is returned, so an unreadable one counts as asked for as
    // well.
    decision.configs_read.push_back(i);
    return devices[i].config;
  });
  return decision;
}

// Equal keys come first: for Mic, the keys mic2, mic and usbmic give index 1. Without an equal
// key, a device is taken only if it is the sole one whose key contains the endpoint's or is
// contained in it. An empty device key is contained in every key and so counts as partial, but an
// endpoint with an empty key matches nothing.
TEST(DeviceMatchDecision, ExactPartialAndScoredCandidates) {
  // Measured against m48, a device with the same rate and channels scores 4. m44 shares only the
  // channels and mono48 only the rate, so each scores 2, and mono16 shares neither and scores 0.
  // Among equal keys the highest score wins if no other device reaches it, and a score of 0 still
  // beats an unreadable configuration.
  const EndpointMixFormat m48{48000, 2};
  const EndpointMixFormat m44{44100, 2};
  const EndpointMixFormat mono48{48000, 1};
  const EndpointMixFormat mono16{16000, 1};
  struct Case {
    const char* what;
    std::string endpoint;
    std::optional<EndpointMixFormat> mix;
    std::vector<Device> devices;
    // Empty when no device may be chosen, either because nothing matches or because several match
    // equally well.
    std::optional<size_t> chosen;
  };
  // Without a mix format there is nothing to score duplicates against, so they stay undecided,
  // while a single equal key is still enough.
  const std::optional<EndpointMixFormat> none;
  const Case cases[] = {
      {"one exact by key", "Microphone (USB Audio Device)", m48,
       {{"Speakers", m48}, {"microphone - usb audio device", m48}}, 1},
      {"non-ASCII exact", "Mikrofon (\xC3\x84\xC3\xA4ni)", m48,
       {{"MIKROFON \xC3\x84\xC3\x84NI", m48}}, 0},
      {"CJK exact among partials", "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E", m48,
       {{"\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E 2", m48}, {"\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E", m48}}, 1},
      {"letter case of a key is no difference", "MIC", m48, {{"mic", m48}}, 0},
      {"a lone partial", "Microphone Array (High Definition Audio)", m48,
       {{"Microphone Array", m48}, {"Line In", m48}}, 0},
      {"two partials", "Microphone Array (High Definition Audio)", m48,
       {{"Microphone Array", m48}, {"High Definition Audio", m48}}, std::nullopt},
      {"device key longer than the endpoint's", "Mic", m48, {{"Mic (USB)", m48}}, 0},
      {"a nameless device is partial to every endpoint", "Headset", m48, {{"(\xE2\x84\xA2)", m48}}, 0},
      {"nameless device beside a partial", "Headset", m48, {{"-", m48}, {"Headset Mic", m48}}, std::nullopt},
      {"an exact one wins over partials", "Mic", m48, {{"Mic 2", m48}, {"mic", m48}, {"USB Mic", m48}}, 1},
      {"unreadable names take no part", "Mic", m48, {{std::nullopt, m48}, {"Mic", m48}}, 1},
      {"endpoint without letters", "(\xE2\x84\xA2)", m48, {{"(\xE2\x84\xA2)", m48}, {"Mic", m48}}, std::nullopt},
      {"no devices", "Mic", m48, {}, std::nullopt},
      {"nothing alike", "Mic", m48, {{"Speakers", m48}}, std::nullopt},
      {"duplicates scored 4 and 2", "Mic", m48, {{"Mic", m44}, {"Mic", m48}}, 1},
      {"duplicates scored 2 and 2", "Mic", m48, {{"Mic", m44}, {"Mic", mono48}}, std::nullopt},
      {"duplicates scored 4, 2 and 4", "Mic", m48, {{"Mic", m48}, {"Mic", m44}, {"Mic", m48}}, std::nullopt},
      {"unreadable and score 0", "Mic", m48, {{"Mic", std::nullopt}, {"Mic", mono16}}, 1},
      {"no configuration readable", "Mic", m48, {{"Mic", std::nullopt}, {"Mic", std::nullopt}}, std::nullopt},
      {"duplicates without a mix format", "Mic", none, {{"Mic", m48}, {"Mic", m44}}, std::nullopt},
      {"one exact without a mix format", "Mic", none, {{"Mic", m48}, {"Mic 2", m44}}, 0},
      {"non-ASCII duplicates", "Mikrofon (\xC3\x84\xC3\xA4ni)", m48,
       {{"Mikrofon (\xC3\x84\xC3\xA4ni)", mono16}, {"mikrofon \xC3\xA4\xC3\xA4ni", m48}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(decide(c.endpoint, c.mix, c.devices).index, c.chosen) << c.what;
}

TEST(DeviceMatchDecision, ReadsConfigurationsOnlyToTellExactDuplicatesApart) {
  const EndpointMixFormat m48{48000, 2};
  EXPECT_TRUE(decide("Mic", m48, {{"Mic", m48}, {"Mic 2", m48}}).configs_read.empty());
  // Two equal keys would need scoring, but with no mix format to compare, reading the
  // configurations could not help.
  EXPECT_TRUE(decide("Mic", std::nullopt, {{"Mic", m48}, {"Mic", m48}}).configs_read.empty());
  // Only indexes 0 and 2 share the endpoint's key, so Line at index 1 is never asked, and each
  // duplicate is read once.
  EXPECT_EQ(decide("Mic", m48, {{"Mic", m48}, {"Line", m48}, {"mic", m48}}).configs_read,
            (std::vector<size_t>{0, 2}));
}

}  // namespace
