// The audio-stream layer's devices and the endpoint-to-device matcher over winsim's endpoints.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32.h"
#include "windows/audio_stream/audio_stream.h"
#include "windows/audio_tool/recorder_match.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"

namespace {

using namespace audio_stream;

winsim::EndpointSpec endpoint(std::u16string id, EDataFlow flow, std::u16string name,
                              winsim::MixFormat format = {}, DWORD state = DEVICE_STATE_ACTIVE) {
  winsim::EndpointSpec spec;
  spec.id = std::move(id);
  spec.flow = flow;
  spec.state = state;
  spec.friendly_name = std::move(name);
  spec.format = format;
  return spec;
}

const winsim::MixFormat kStereo48{2, 48000, 32, true, true, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT};
const winsim::MixFormat kMono16k{1, 16000, 16, false, false, 0};
const winsim::MixFormat kStereo44{2, 44100, 32, true, false, 0};

class AudioDevices : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override {
    EXPECT_TRUE(winsim::live_com_resources().empty());
    // Every operation leaves the calling thread's apartment as it found it.
    EXPECT_EQ(winsim::current_apartment(), winsim::ThreadApartment{});
    winsim::reset();
  }

  static std::vector<std::string> names(const std::vector<DeviceHandle>& devices) {
    std::vector<std::string> out;
    for (const DeviceHandle& d : devices) {
      auto name = device_name(d);
      out.push_back(name.index() == 0 ? std::get<0>(name) : "<" + std::get<1>(name).description + ">");
    }
    return out;
  }
};

TEST_F(AudioDevices, InputDevicesAreTheActiveCaptureEndpointsInCollectionOrder) {
  winsim::set_audio_endpoints({
      endpoint(u"{r1}", eRender, u"Speakers"),
      endpoint(u"{c1}", eCapture, u"Mikrofon (\u00C4\u00E4ni)", kStereo48),
      endpoint(u"{c2}", eCapture, u"Line In", kStereo48, DEVICE_STATE_DISABLED),
      endpoint(u"{c3}", eCapture, u"\u9EA6\u514B\u98CE", kMono16k),
      endpoint(u"{c4}", eCapture, u"Broken", kStereo48),
  });
  winsim::inject_com_failure(winsim::scoped_call("IAudioClient::GetMixFormat", "{c4}"), E_OUTOFMEMORY, {}, -1);
  auto listed = input_devices();
  ASSERT_EQ(listed.index(), 0u);
  EXPECT_EQ(names(std::get<0>(listed)),
            (std::vector<std::string>{"Mikrofon (\xC3\x84\xC3\xA4ni)", "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E"}));
  EXPECT_EQ(std::get<0>(listed)[0]->endpoint_id(), u"{c1}");
}

TEST_F(AudioDevices, DefaultDeviceNamesAndConfigurations) {
  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48),
                               endpoint(u"{c2}", eCapture, u"Headset", kMono16k),
                               endpoint(u"{c3}", eCapture, u"Studio", {2, 96000, 24, false, true, 3})});
  EXPECT_FALSE(default_input_device().has_value());
  winsim::set_default_audio_endpoint(eCapture, u"{c2}");
  std::optional<DeviceHandle> fallback = default_input_device();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ((*fallback)->endpoint_id(), u"{c2}");

  struct Case {
    std::u16string id;
    uint16_t channels;
    uint32_t rate;
    SampleFormat format;
  };
  const Case cases[] = {{u"{c1}", 2, 48000, SampleFormat::F32},
                        {u"{c2}", 1, 16000, SampleFormat::I16},
                        {u"{c3}", 2, 96000, SampleFormat::Other}};
  for (const Case& c : cases) {
    auto device = std::make_shared<const Device>(c.id);
    auto config = default_input_config(device);
    ASSERT_EQ(config.index(), 0u);
    EXPECT_EQ(std::get<0>(config).channels, c.channels);
    EXPECT_EQ(std::get<0>(config).sample_rate, c.rate);
    EXPECT_EQ(std::get<0>(config).format, c.format);
    auto ranges = supported_input_configs(device);
    ASSERT_EQ(ranges.index(), 0u);
    ASSERT_EQ(std::get<0>(ranges).size(), 1u);
    EXPECT_EQ(std::get<0>(ranges)[0].min_sample_rate, c.rate);
    EXPECT_EQ(std::get<0>(ranges)[0].max_sample_rate, c.rate);
  }
}

TEST_F(AudioDevices, ALostDeviceAndOtherFailuresCarryTheirKinds) {
  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48)});
  auto mic = std::make_shared<const Device>(u"{c1}");
  winsim::set_audio_endpoint_state(u"{c1}", DEVICE_STATE_UNPLUGGED);
  auto unplugged = default_input_config(mic);
  ASSERT_EQ(unplugged.index(), 1u);
  EXPECT_EQ(std::get<1>(unplugged).kind, ErrorKind::DeviceNotAvailable);
  EXPECT_EQ(default_config_error_text(std::get<1>(unplugged)),
            "The requested device is no longer available. For example, it has been unplugged.");

  winsim::set_audio_endpoints({});
  auto gone = default_input_config(mic);
  ASSERT_EQ(gone.index(), 1u);
  EXPECT_EQ(std::get<1>(gone).kind, ErrorKind::DeviceNotAvailable);

  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48)});
  winsim::inject_com_failure("IAudioClient::GetMixFormat", AUDCLNT_E_SERVICE_NOT_RUNNING, u"The audio service is not running.");
  auto failed = default_input_config(mic);
  ASSERT_EQ(failed.index(), 1u);
  EXPECT_EQ(std::get<1>(failed).kind, ErrorKind::Backend);
  EXPECT_EQ(default_config_error_text(std::get<1>(failed)),
            "A backend-specific error has occurred: IAudioClient::GetMixFormat failed: The audio service is not running. "
            "(0x88890010)");

  winsim::inject_com_failure("IMMDeviceEnumerator::EnumAudioEndpoints@capture", E_OUTOFMEMORY, u"Out of memory.");
  auto listing = input_devices();
  ASSERT_EQ(listing.index(), 1u);
  EXPECT_EQ(std::get<1>(listing).description, "IMMDeviceEnumerator::EnumAudioEndpoints failed: Out of memory. (0x8007000E)");
}

TEST_F(AudioDevices, ErrorTextsOfEachOperation) {
  struct Case {
    ErrorKind kind;
    const char* default_config;
    const char* build;
    const char* play;
    const char* stream;
  };
  const char* gone = "The requested device is no longer available. For example, it has been unplugged.";
  const char* backend = "A backend-specific error has occurred: why";
  const Case cases[] = {
      {ErrorKind::DeviceNotAvailable, gone, gone, "the device associated with the stream is no longer available", gone},
      {ErrorKind::StreamTypeNotSupported, "The requested stream type is not supported by the device.", backend, backend,
       backend},
      {ErrorKind::StreamConfigNotSupported, backend, "The requested stream configuration is not supported by the device.",
       backend, backend},
      {ErrorKind::InvalidArgument, backend, "The requested device does not support this capability (invalid argument)",
       backend, backend},
      {ErrorKind::StreamIdOverflow, backend, "Adding a new stream ID would cause an overflow", backend, backend},
      {ErrorKind::Backend, backend, backend, backend, backend},
  };
  for (const Case& c : cases) {
    const Error error{c.kind, "why"};
    EXPECT_EQ(default_config_error_text(error), c.default_config);
    EXPECT_EQ(build_stream_error_text(error), c.build);
    EXPECT_EQ(play_stream_error_text(error), c.play);
    EXPECT_EQ(stream_error_text(error), c.stream);
  }
}

TEST_F(AudioDevices, AThreadInTheMultithreadedApartmentStaysThere) {
  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48)});
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const winsim::ThreadApartment before = winsim::current_apartment();
    auto listed = input_devices();
    EXPECT_EQ(listed.index(), 0u);
    EXPECT_EQ(winsim::current_apartment(), before);
    CoUninitialize();
  }).join();
}

// ---- the matcher --------------------------------------------------------------------------------

class RecorderMatch : public AudioDevices {
 protected:
  static std::string match(const std::string& id) {
    auto outcome = audio_tool::match_recorder_input_device(id);
    if (!outcome.ok()) return "error: " + outcome.error().message;
    if (!outcome.value()) return "none";
    return platform::utf16_to_utf8(outcome.value()->device->endpoint_id()) + " " + outcome.value()->name;
  }
};

TEST_F(RecorderMatch, FindsTheDeviceOfACaptureEndpointOnly) {
  winsim::set_audio_endpoints({
      endpoint(u"{r1}", eRender, u"Speakers"),
      endpoint(u"{c1}", eCapture, u"Microphone (USB Audio Device)", kStereo48),
      endpoint(u"{c2}", eCapture, u"Mikrofon (\u00C4\u00E4ni)", kMono16k),
  });
  EXPECT_EQ(match("{c1}"), "{c1} Microphone (USB Audio Device)");
  EXPECT_EQ(match("{c2}"), "{c2} Mikrofon (\xC3\x84\xC3\xA4ni)");
  EXPECT_EQ(match("{r1}"), "none");
  EXPECT_EQ(match("{C1}"), "none");
  EXPECT_EQ(match(""), "none");
}

TEST_F(RecorderMatch, AListedEndpointIsItsOwnDeviceWhateverTheOthersAreCalled) {
  winsim::set_audio_endpoints({
      endpoint(u"{a}", eCapture, u"USB Mic", kStereo48),
      endpoint(u"{b}", eCapture, u"USB Mic", kStereo48),
  });
  // Equal names and formats: each id still has its own device.
  EXPECT_EQ(match("{a}"), "{a} USB Mic");
  EXPECT_EQ(match("{b}"), "{b} USB Mic");
  // Without a mix format (GetDevice cannot reach the endpoint) the id alone decides.
  winsim::inject_com_failure(winsim::scoped_call("IMMDeviceEnumerator::GetDevice", "{a}"), E_NOTFOUND, {}, 1);
  EXPECT_EQ(match("{a}"), "{a} USB Mic");
}

TEST_F(RecorderMatch, AnEndpointTheLayerDoesNotListIsMatchedByName) {
  winsim::EndpointSpec headset = endpoint(u"{h}", eCapture, u"", kStereo48);
  headset.friendly_name.reset();
  headset.interface_name = u"Headset";
  winsim::set_audio_endpoints({
      endpoint(u"{a}", eCapture, u"USB Mic", kStereo44),
      endpoint(u"{b}", eCapture, u"USB Mic", kStereo48),
      endpoint(u"{c}", eCapture, u"Mic", kStereo48),
      endpoint(u"{m}", eCapture, u"Headset Microphone", kStereo48),
      headset,
  });
  // Named by the listing when the layer has no name for the endpoint.
  EXPECT_EQ(match("{h}"), "{h} Headset");
  // The layer leaves out an endpoint whose mix format it cannot read: the name rules then decide,
  // among the devices it does list.
  const auto unlisted = [](const char* id) {
    winsim::inject_com_failure(winsim::scoped_call("IAudioClient::GetMixFormat", id), E_OUTOFMEMORY, {}, 1, 2);
  };
  unlisted("{h}");
  EXPECT_EQ(match("{h}"), "{m} Headset Microphone");
  unlisted("{c}");
  EXPECT_EQ(match("{c}"), "none");  // three partial candidates
  winsim::clear_failures();
  winsim::set_audio_endpoints({
      endpoint(u"{a}", eCapture, u"USB Mic", kStereo44),
      endpoint(u"{b}", eCapture, u"USB Mic", kStereo48),
      endpoint(u"{x}", eCapture, u"USB Mic", kStereo48),
  });
  // Duplicates are told apart by the mix format: {b} scores 4 against {x}'s, {a} 2.
  unlisted("{x}");
  EXPECT_EQ(match("{x}"), "{b} USB Mic");
}

TEST_F(RecorderMatch, FailuresAreErrorsWithTheirTexts) {
  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48)});
  struct Case {
    std::string call;
    HRESULT hr;
    int skip;
    std::string expected;
  };
  const Case cases[] = {
      {"CoCreateInstance", REGDB_E_CLASSNOTREG, 0, "error: CoCreateInstance failed: "},
      // The listing asks whether the endpoint is usable first.
      {"IMMDevice::Activate@{c1}", AUDCLNT_E_DEVICE_IN_USE, 1, "error: Activate(IAudioClient) failed: in use (0x8889000A)"},
      {"IAudioClient::GetMixFormat@{c1}", E_OUTOFMEMORY, 1, "error: GetMixFormat failed: in use (0x8007000E)"},
      {"IMMDeviceEnumerator::EnumAudioEndpoints@capture", E_OUTOFMEMORY, 1,
       "error: input devices failed: IMMDeviceEnumerator::EnumAudioEndpoints failed: in use (0x8007000E)"},
  };
  for (const Case& c : cases) {
    winsim::inject_com_failure(c.call, c.hr, u"in use", 1, c.skip);
    const std::string outcome = match("{c1}");
    EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << c.call;
    winsim::clear_failures();
  }
  EXPECT_EQ(match("{c1}"), "{c1} Mic");
}

TEST_F(RecorderMatch, LeavesACallingThreadOutsideCom) {
  winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, u"Mic", kStereo48)});
  EXPECT_EQ(match("{c1}"), "{c1} Mic");
  EXPECT_TRUE(winsim::apartments().empty());
}

}  // namespace
