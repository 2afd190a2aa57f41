// Listing the audio endpoints over scripted endpoint sets: the flow words, the records, and every
// failure of the listing in the forms of its Windows error text.
#include <string>
#include <vector>

#include "audio_tool_fixture.h"
#include "windows/audio_tool/endpoints.h"

namespace {

using audio_test::AudioToolTest;
using audio_test::endpoint;
using audio_tool::EndpointFlowSelector;
using audio_tool::WasapiDevice;

using ListResult = binding::Result<std::vector<WasapiDevice>>;

ListResult list(EndpointFlowSelector selector) {
  return AudioToolTest::on_guarded_thread([selector] { return audio_tool::list_wasapi_devices(selector); });
}

}  // namespace

TEST(AudioToolFlow, WordsSelectFlowsWhateverTheirCaseAndOthersAreRejected) {
  struct Case {
    std::optional<std::string> flow;
    std::optional<EndpointFlowSelector> selector;
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt, EndpointFlowSelector::All, ""},
      {"all", EndpointFlowSelector::All, ""},
      {"ALL", EndpointFlowSelector::All, ""},
      {"mic", EndpointFlowSelector::Capture, ""},
      {"Input", EndpointFlowSelector::Capture, ""},
      {"CaPtUrE", EndpointFlowSelector::Capture, ""},
      {"render", EndpointFlowSelector::Render, ""},
      {"OUTPUT", EndpointFlowSelector::Render, ""},
      {"Speaker", EndpointFlowSelector::Render, ""},
      {"", std::nullopt, "Unsupported flow: . Supported: all | capture | render"},
      {" mic", std::nullopt, "Unsupported flow:  mic. Supported: all | capture | render"},
      {"Render ", std::nullopt, "Unsupported flow: render . Supported: all | capture | render"},
      {"speakers", std::nullopt, "Unsupported flow: speakers. Supported: all | capture | render"},
      {"MİC", std::nullopt, "Unsupported flow: mİc. Supported: all | capture | render"},
  };
  for (const Case& c : cases) {
    auto parsed = audio_tool::parse_flow(c.flow);
    const std::string label = c.flow.value_or("<absent>");
    ASSERT_EQ(parsed.ok(), c.selector.has_value()) << label;
    if (parsed.ok())
      EXPECT_EQ(parsed.value(), *c.selector) << label;
    else
      EXPECT_EQ(parsed.error().message, c.message) << label;
  }
}

TEST(AudioToolFlow, BlankMeansOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(audio_tool::is_blank(""));
  EXPECT_TRUE(audio_tool::is_blank(" \t\r\n\u00A0\u3000\u2003"));
  EXPECT_FALSE(audio_tool::is_blank(" x "));
  EXPECT_FALSE(audio_tool::is_blank("\u200B")) << "a zero-width space is not white space";
}

TEST_F(AudioToolTest, ListingsGiveTheExactRecords) {
  struct Case {
    const char* what;
    std::vector<winsim::EndpointSpec> endpoints;
    std::optional<std::u16string> default_capture, default_render;
    std::vector<std::pair<std::string, HRESULT>> failures;  // scoped calls that fail every time
    EndpointFlowSelector selector;
    std::vector<WasapiDevice> expected;
  };
  const Case cases[] = {
      {"capture before render, each in collection order",
       {endpoint(u"r1", eRender, {u"Speakers"}), endpoint(u"c1", eCapture, {u"Mic"}),
        endpoint(u"r2", eRender, {u"HDMI"}), endpoint(u"c2", eCapture, {u"Line In"})},
       u"c2",
       u"r1",
       {},
       EndpointFlowSelector::All,
       {{"c1", "Mic", "capture", false, true},
        {"c2", "Line In", "capture", true, true},
        {"r1", "Speakers", "render", true, true},
        {"r2", "HDMI", "render", false, true}}},
      {"one flow only", {endpoint(u"r1", eRender, {u"Speakers"}), endpoint(u"c1", eCapture, {u"Mic"})},
       u"c1", u"r1", {}, EndpointFlowSelector::Capture, {{"c1", "Mic", "capture", true, true}}},
      {"names from each key in order, blanks skipped, blanks around a name kept",
       {endpoint(u"a", eRender, {u"Friendly", u"Interface", u"Third"}),
        endpoint(u"b", eRender, {std::nullopt, u"Interface", u"Third"}),
        endpoint(u"c", eRender, {u"  ", std::nullopt, u"Third"}),
        endpoint(u"d", eRender, {u"", u"\t", u"  Padded  "}),
        endpoint(u"e", eRender, {std::nullopt, std::nullopt, std::nullopt}),
        endpoint(u"f", eRender, {u" ", u"\u3000", u"\r\n"}),
        endpoint(u"扬声器", eRender, {u"扬声器 (Realtek®)"})},
       std::nullopt,
       u"none-such",
       {},
       EndpointFlowSelector::Render,
       {{"a", "Friendly", "render", false, true},
        {"b", "Interface", "render", false, true},
        {"c", "Third", "render", false, true},
        {"d", "  Padded  ", "render", false, true},
        {"e", "e", "render", false, true},
        {"f", "f", "render", false, true},
        {"扬声器", "扬声器 (Realtek®)", "render", false, true}}},
      {"unreadable names and unusable endpoints are still listed",
       {endpoint(u"store", eRender, {u"Store"}), endpoint(u"value", eRender, {u"Value"}),
        endpoint(u"string", eRender, {u"String", u"Second"}), endpoint(u"client", eRender, {u"Client"}),
        endpoint(u"format", eRender, {u"Format"}), endpoint(u"null", eRender, {u"Null"})},
       std::nullopt,
       std::nullopt,
       {{"IMMDevice::OpenPropertyStore@store", E_ACCESSDENIED},
        {"IPropertyStore::GetValue@value", E_FAIL},
        {"IMMDevice::Activate@client", AUDCLNT_E_DEVICE_IN_USE},
        {"IAudioClient::GetMixFormat@format", AUDCLNT_E_SERVICE_NOT_RUNNING},
        {"IMMDevice::Activate@null", S_OK}},
       EndpointFlowSelector::All,
       {{"store", "store", "render", false, true},
        {"value", "value", "render", false, true},
        {"string", "String", "render", false, true},
        {"client", "Client", "render", false, false},
        {"format", "Format", "render", false, false},
        {"null", "Null", "render", false, false}}},
      {"an unreadable default is no default",
       {endpoint(u"c1", eCapture, {u"Mic"})},
       u"c1",
       std::nullopt,
       {{"IMMDeviceEnumerator::GetDefaultAudioEndpoint@capture", E_OUTOFMEMORY}},
       EndpointFlowSelector::All,
       {{"c1", "Mic", "capture", false, true}}},
      {"no active endpoint", {[] {
                               auto off = endpoint(u"off", eRender);
                               off.state = DEVICE_STATE_DISABLED;
                               return off;
                             }()},
       std::nullopt, std::nullopt, {}, EndpointFlowSelector::All, {}},
  };
  for (const Case& c : cases) {
    winsim::reset();
    winsim::set_audio_endpoints(c.endpoints);
    winsim::set_default_audio_endpoint(eCapture, c.default_capture);
    winsim::set_default_audio_endpoint(eRender, c.default_render);
    for (const auto& [call, hr] : c.failures) winsim::inject_com_failure(call, hr, u"scripted", -1);
    ListResult listed = list(c.selector);
    ASSERT_TRUE(listed.ok()) << c.what << ": " << listed.error().message;
    EXPECT_EQ(listed.value(), c.expected) << c.what;
    expect_clean(c.what);
  }
}

TEST_F(AudioToolTest, ListingFailuresCarryTheWindowsErrorTextInEachForm) {
  struct Case {
    const char* what;
    std::string call;  // "" for a class registration
    HRESULT hr;
    std::optional<std::u16string> description;
    int skip;
    std::string message;
  };
  const Case cases[] = {
      {"class not registered", "", REGDB_E_CLASSNOTREG, std::nullopt, 0,
       "CoCreateInstance failed: Class not registered (0x80040154)"},
      {"creation without an object", "null", S_OK, std::nullopt, 0, "CoCreateInstance failed: 0x00000000"},
      {"enumeration, error information", "IMMDeviceEnumerator::EnumAudioEndpoints@capture", E_FAIL,
       u"Audio service stopped", 0, "EnumAudioEndpoints(capture) failed: Audio service stopped (0x80004005)"},
      {"enumeration without a collection", "IMMDeviceEnumerator::EnumAudioEndpoints@render", S_OK, std::nullopt, 0,
       "EnumAudioEndpoints(render) failed: 0x00000000"},
      {"count, system message", "IMMDeviceCollection::GetCount@capture", E_FAIL, std::nullopt, 0,
       "GetCount(capture) failed: Unspecified error (0x80004005)"},
      {"item, no message", "IMMDeviceCollection::Item@render", AUDCLNT_E_DEVICE_INVALIDATED, std::nullopt, 1,
       "Item(render, index=1) failed: 0x88890004"},
      {"item without a device", "IMMDeviceCollection::Item@capture", S_OK, std::nullopt, 0,
       "Item(capture, index=0) failed: 0x00000000"},
      {"identifier", "IMMDevice::GetId@r2", E_OUTOFMEMORY, std::nullopt, 0,
       "GetId failed: Not enough memory resources are available to complete this operation. (0x8007000E)"},
  };
  for (const Case& c : cases) {
    winsim::reset();
    winsim::set_audio_endpoints({endpoint(u"c1", eCapture, {u"Mic"}), endpoint(u"r1", eRender, {u"Speakers"}),
                                 endpoint(u"r2", eRender, {u"HDMI"})});
    if (c.call.empty())
      winsim::set_com_class("MMDeviceEnumerator", winsim::ClassRegistration::NotRegistered);
    else if (c.call == "null")
      winsim::set_com_class("MMDeviceEnumerator", winsim::ClassRegistration::NullObject);
    else
      winsim::inject_com_failure(c.call, c.hr, c.description, 1, c.skip);
    ListResult listed = list(EndpointFlowSelector::All);
    ASSERT_FALSE(listed.ok()) << c.what;
    EXPECT_EQ(listed.error().message, c.message) << c.what;
    EXPECT_EQ(listed.error().status, napi_generic_failure) << c.what;
    expect_clean(c.what);
  }
  // A failed capture pass leaves the render pass unrun.
  EXPECT_EQ(winsim::call_count("IMMDeviceEnumerator::EnumAudioEndpoints@render"), 1u);
  winsim::reset();
  winsim::set_audio_endpoints({endpoint(u"c1", eCapture)});
  winsim::inject_com_failure("IMMDeviceCollection::GetCount@capture", E_FAIL);
  EXPECT_FALSE(list(EndpointFlowSelector::All).ok());
  EXPECT_EQ(winsim::call_count("IMMDeviceEnumerator::EnumAudioEndpoints@render"), 0u);
}

TEST_F(AudioToolTest, IdentifiersAndNamesConvertStrictly) {
  const std::u16string lone = std::u16string(u"id") + char16_t(0xD800);
  winsim::set_audio_endpoints({endpoint(u"good", eRender, {std::u16string(u"bad") + char16_t(0xDC00), u"Second"})});
  ListResult listed = list(EndpointFlowSelector::Render);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().at(0).name, "Second") << "an ill-formed name moves on to the next key";
  winsim::set_audio_endpoints({endpoint(lone, eRender, {u"Name"})});
  listed = list(EndpointFlowSelector::Render);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message, "PWSTR to_string failed: invalid utf-16: lone surrogate found");
  expect_clean("lone surrogate");
}

TEST_F(AudioToolTest, DiscardedFailuresLeaveNoDescriptionForALaterOne) {
  // The Activate failure of the first endpoint is not reported; the GetId failure of the second,
  // which leaves no error information, must not borrow its description.
  winsim::set_audio_endpoints({endpoint(u"r1", eRender), endpoint(u"r2", eRender)});
  winsim::inject_com_failure("IMMDevice::Activate@r1", E_FAIL, u"stale description");
  winsim::inject_com_failure("IMMDevice::GetId@r2", E_ACCESSDENIED);
  ListResult listed = list(EndpointFlowSelector::Render);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message, "GetId failed: Access is denied. (0x80070005)");
  expect_clean("stale");
}
