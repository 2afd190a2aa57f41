// Muting and restoring the render endpoints, and the module functions over the restore list: the
// results, the "[audio]" lines, the endpoints' mute states and the apartments of the calling thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio_tool_fixture.h"

namespace {

using audio_test::AudioToolTest;
using audio_test::endpoint;
using audio_test::Lines;
using audio_tool::AudioRenderMuteState;

std::map<std::u16string, bool> mute_states(const std::vector<std::u16string>& ids) {
  std::map<std::u16string, bool> out;
  for (const auto& id : ids) out[id] = winsim::audio_endpoint_muted(id).value_or(false);
  return out;
}

std::vector<std::string> restore_list_ids() {
  std::vector<std::string> ids;
  for (const auto& e : audio_tool::mute_restore_list_snapshot()) ids.push_back(e.id);
  return ids;
}

}  // namespace

TEST_F(AudioToolTest, MutingAllRenderEndpointsSkipsWhatItCannotReadAndListsWhatItMuted) {
  winsim::set_audio_endpoints({
      endpoint(u"r1", eRender, {u"Speakers"}),
      endpoint(u"c1", eCapture, {u"Mic"}),
      endpoint(u"r2", eRender, {u"HDMI"}, true),
      endpoint(u"r3", eRender, {u"Busy"}),
      endpoint(u"r4", eRender),
      endpoint(u"r5", eRender, {u"Deaf"}),
      endpoint(u"r6", eRender, {u"Gone"}),
      endpoint(u"r7", eRender, {u"Bad\nna\\me"}),
      endpoint(u"r8", eRender, {u"NoId"}),
      endpoint(u"r9", eRender, {u"NoItem"}),
  });
  winsim::inject_com_failure("IAudioEndpointVolume::SetMute@r3", E_ACCESSDENIED);
  // A driver's description cannot forge a line, nor pass for an escape.
  winsim::inject_com_failure("IAudioEndpointVolume::GetMute@r5", E_FAIL, u"Endpoint busy\n[audio] muteAudio: muted device \\x0A");
  winsim::inject_com_failure("IMMDevice::Activate@r6", AUDCLNT_E_DEVICE_INVALIDATED);
  winsim::inject_com_failure("IMMDevice::GetId@r8", E_OUTOFMEMORY);
  winsim::inject_com_failure("IMMDeviceCollection::Item@render", S_OK, std::nullopt, 1, 8);
  Lines lines;
  auto outcome = on_guarded_thread([&] { return audio_tool::mute_all_render_endpoints(lines.sink()); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().muted_now, (std::vector<AudioRenderMuteState>{
                                           {"r1", "Speakers", false}, {"r4", "r4", false}, {"r7", "Bad\nna\\me", false}}));
  EXPECT_EQ(outcome.value().readable_devices, 5u);
  EXPECT_EQ(outcome.value().already_muted, 1u);
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{
                "[audio] muteAudio: muted device id=r1, name=Speakers",
                "[audio] muteAudio: device already muted, id=r2, name=HDMI",
                "[audio] muteAudio: SetMute(true) failed, id=r3, name=Busy, err=Access is denied. (0x80070005)",
                "[audio] muteAudio: muted device id=r4, name=r4",
                "[audio] muteAudio: skip device id=r5, name=Deaf, GetMute failed: Endpoint busy\\x0A[audio] muteAudio: muted "
                "device \\\\x0A (0x80004005)",
                "[audio] muteAudio: skip device id=r6, name=Gone, Activate(IAudioEndpointVolume) failed: "
                "GenericFailure, Activate(IAudioEndpointVolume) failed: 0x88890004",
                "[audio] muteAudio: muted device id=r7, name=Bad\\x0Ana\\\\me",
                "[audio] muteAudio: skip render device at index 7, get_device_id failed: GenericFailure, GetId "
                "failed: Not enough memory resources are available to complete this operation. (0x8007000E)",
                "[audio] muteAudio: skip render device at index 8, Item failed: 0x00000000",
            }));
  EXPECT_EQ(mute_states({u"r1", u"c1", u"r2", u"r3", u"r4", u"r7"}),
            (std::map<std::u16string, bool>{
                {u"r1", true}, {u"c1", false}, {u"r2", true}, {u"r3", false}, {u"r4", true}, {u"r7", true}}));
  expect_clean("mute all");

  // Giving the list back unmutes exactly those; what was muted before stays muted.
  Lines restore_lines;
  auto restored = on_guarded_thread(
      [&] { return audio_tool::restore_render_mute_states(outcome.value().muted_now, restore_lines.sink()); });
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value().restored, 3u);
  EXPECT_EQ(restored.value().readable_devices, 3u);
  EXPECT_EQ(mute_states({u"r1", u"r2", u"r4", u"r7"}),
            (std::map<std::u16string, bool>{{u"r1", false}, {u"r2", true}, {u"r4", false}, {u"r7", false}}));
  EXPECT_EQ(restore_lines.lines.front(), "[audio] unmuteAudio: restoring device id=r1, name=Speakers, target_muted=false");
  EXPECT_EQ(restore_lines.lines.back(), "[audio] unmuteAudio: restored device id=r7, name=Bad\\x0Ana\\\\me, target_muted=false");
  expect_clean("restore");
}

TEST_F(AudioToolTest, MutingFailsBeforeTouchingAnyEndpointWhenTheyCannotBeEnumerated) {
  struct Case {
    std::string call;
    HRESULT hr;
    std::string message;
  };
  const Case cases[] = {
      {"CoCreateInstance@MMDeviceEnumerator", E_ACCESSDENIED, "CoCreateInstance failed: Access is denied. (0x80070005)"},
      {"IMMDeviceEnumerator::EnumAudioEndpoints@render", E_FAIL, "EnumAudioEndpoints(render) failed: Unspecified error (0x80004005)"},
      {"IMMDeviceCollection::GetCount@render", E_OUTOFMEMORY,
       "GetCount(render) failed: Not enough memory resources are available to complete this operation. (0x8007000E)"},
  };
  for (const Case& c : cases) {
    winsim::reset();
    winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"Speakers"})});
    winsim::inject_com_failure(c.call, c.hr);
    Lines lines;
    auto outcome = on_guarded_thread([&] { return audio_tool::mute_all_render_endpoints(lines.sink()); });
    ASSERT_FALSE(outcome.ok()) << c.call;
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_TRUE(lines.lines.empty()) << c.call;
    EXPECT_EQ(winsim::audio_endpoint_muted(u"r1"), false) << c.call;
    expect_clean(c.call);
  }
}

TEST_F(AudioToolTest, RestoringTriesEveryEntryByIdInOrder) {
  winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"Speakers"}, true), endpoint(u"c1", eCapture, {u"Mic"}),
                               endpoint(u"r2", eRender, {u"HDMI"}), endpoint(u"r3", eRender, {u"Busy"}, true)});
  winsim::set_audio_endpoint_state(u"r2", DEVICE_STATE_UNPLUGGED);
  winsim::inject_com_failure("IMMDevice::Activate@r2", E_FAIL, u"un\nplugged");
  winsim::inject_com_failure("IAudioEndpointVolume::SetMute@r3", E_ACCESSDENIED);
  const std::vector<AudioRenderMuteState> states = {
      {"gone", "Old speakers", false}, {"r1", "Speakers", false}, {"c1", "Mic", true},
      {"r2", "HDMI", false},           {"r3", "Busy", false},     {std::string("r1\0x", 4), "Cut", true},
      {"r1", "Speakers", true},        {"r1", "Speakers", false},
  };
  Lines lines;
  auto outcome = on_guarded_thread([&] { return audio_tool::restore_render_mute_states(states, lines.sink()); });
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().restored, 4u);
  EXPECT_EQ(outcome.value().readable_devices, 5u);
  EXPECT_EQ(outcome.value().not_restored,
            (std::vector<AudioRenderMuteState>{
                states[0], states[3], states[4], states[5]}));
  const std::string p = "[audio] unmuteAudio: ";
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{
                p + "restoring device id=gone, name=Old speakers, target_muted=false",
                p + "GetDevice failed for id=gone, name=Old speakers, err=Element not found. (0x80070490)",
                p + "restoring device id=r1, name=Speakers, target_muted=false",
                p + "restored device id=r1, name=Speakers, target_muted=false",
                p + "restoring device id=c1, name=Mic, target_muted=true",
                p + "restored device id=c1, name=Mic, target_muted=true",
                p + "restoring device id=r2, name=HDMI, target_muted=false",
                p + "Activate(IAudioEndpointVolume) failed for id=r2, name=HDMI, err=GenericFailure, "
                    "Activate(IAudioEndpointVolume) failed: un\\x0Aplugged (0x80004005)",
                p + "restoring device id=r3, name=Busy, target_muted=false",
                p + "SetMute(false) failed for id=r3, name=Busy, err=Access is denied. (0x80070005)",
                p + "restoring device id=r1\\x00x, name=Cut, target_muted=true",
                p + "GetDevice failed for id=r1\\x00x, name=Cut, err=The parameter is incorrect. (0x80070057)",
                p + "restoring device id=r1, name=Speakers, target_muted=true",
                p + "restored device id=r1, name=Speakers, target_muted=true",
                p + "restoring device id=r1, name=Speakers, target_muted=false",
                p + "restored device id=r1, name=Speakers, target_muted=false",
            }));
  EXPECT_EQ(mute_states({u"r1", u"c1", u"r3"}),
            (std::map<std::u16string, bool>{{u"r1", false}, {u"c1", true}, {u"r3", true}}));
  expect_clean("restore");

  // An empty list still needs the enumerator.
  winsim::set_com_class("MMDeviceEnumerator", winsim::ClassRegistration::NotRegistered);
  auto empty = on_guarded_thread([&] { return audio_tool::restore_render_mute_states({}, lines.sink()); });
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "CoCreateInstance failed: Class not registered (0x80040154)");
}

TEST_F(AudioToolTest, TheModuleFunctionsRememberWhatMuteAudioMuted) {
  using Setup = std::function<void()>;
  struct Step {
    char fn;  // i = isAudioMuted, m = muteAudio, u = unmuteAudio
    Setup setup;
    bool ok;
    bool result;  // or the error message below
    std::string error;
    std::vector<std::string> lines;
  };
  struct Case {
    const char* what;
    std::vector<winsim::EndpointSpec> endpoints;
    std::vector<Step> steps;
    std::map<std::u16string, bool> muted_after;
    std::vector<std::string> list_after;
  };
  const std::string is = "[audio] isAudioMuted: ";
  const std::string mu = "[audio] muteAudio: ";
  const std::string un = "[audio] unmuteAudio: ";
  const auto fail = [](std::string call, HRESULT hr) { return [=] { winsim::inject_com_failure(call, hr); }; };
  const std::vector<Case> cases = {
      {"no render endpoint",
       {endpoint(u"c1", eCapture, {u"Mic"})},
       {{'i', {}, true, true, "", {is + "returning true, readable_devices=0, all readable devices muted or no readable devices"}},
        {'m', {}, true, true, "", {mu + "readable_devices=0, already_muted=0, muted_now=0", mu + "no readable render devices, treating as successful no-op"}},
        {'u', {}, true, true, "", {un + "restoring 0 cached render device state(s)", un + "no cached render device state(s), treating as successful no-op"}}},
       {{u"c1", false}},
       {}},
      {"the first unmuted endpoint answers; an unreadable one counts neither way",
       {endpoint(u"r1", eRender, {u"A"}, true), endpoint(u"r2", eRender, {u"B"}), endpoint(u"r3", eRender, {u"C"})},
       {{'i', {}, true, false, "",
         {is + "device id=r1, name=A, muted=true", is + "device id=r2, name=B, muted=false",
          is + "returning false because device id=r2, name=B is not muted"}},
        {'i', fail("IAudioEndpointVolume::GetMute@r2", E_FAIL), true, false, "",
         {is + "device id=r1, name=A, muted=true", is + "skip device id=r2, name=B, GetMute failed: Unspecified error (0x80004005)",
          is + "device id=r3, name=C, muted=false", is + "returning false because device id=r3, name=C is not muted"}}},
       {{u"r1", true}, {u"r2", false}, {u"r3", false}},
       {}},
      {"muteAudio twice, then unmuteAudio, unmutes what the first call muted",
       {endpoint(u"r1", eRender, {u"A"}), endpoint(u"r2", eRender, {u"B"}, true)},
       {{'m', {}, true, true, "",
         {mu + "muted device id=r1, name=A", mu + "device already muted, id=r2, name=B",
          mu + "readable_devices=2, already_muted=1, muted_now=1"}},
        {'m', {}, true, true, "",
         {mu + "device already muted, id=r1, name=A", mu + "device already muted, id=r2, name=B",
          mu + "readable_devices=2, already_muted=2, muted_now=0", mu + "all readable render devices were already muted"}},
        {'i', {}, true, true, "",
         {is + "device id=r1, name=A, muted=true", is + "device id=r2, name=B, muted=true",
          is + "returning true, readable_devices=2, all readable devices muted or no readable devices"}},
        {'u', {}, true, true, "",
         {un + "restoring 1 cached render device state(s)", un + "restoring device id=r1, name=A, target_muted=false",
          un + "restored device id=r1, name=A, target_muted=false", un + "readable_devices=1, restored=1"}},
        {'u', {}, true, true, "",
         {un + "restoring 0 cached render device state(s)", un + "no cached render device state(s), treating as successful no-op"}}},
       {{u"r1", false}, {u"r2", true}},
       {}},
      {"a failed SetMute is not remembered",
       {endpoint(u"r1", eRender, {u"A"}), endpoint(u"r2", eRender, {u"B"})},
       {{'m', fail("IAudioEndpointVolume::SetMute@r1", E_ACCESSDENIED), true, true, "",
         {mu + "SetMute(true) failed, id=r1, name=A, err=Access is denied. (0x80070005)", mu + "muted device id=r2, name=B",
          mu + "readable_devices=2, already_muted=0, muted_now=1"}},
        {'u', {}, true, true, "",
         {un + "restoring 1 cached render device state(s)", un + "restoring device id=r2, name=B, target_muted=false",
          un + "restored device id=r2, name=B, target_muted=false", un + "readable_devices=1, restored=1"}}},
       {{u"r1", false}, {u"r2", false}},
       {}},
      {"every SetMute failing gives false",
       {endpoint(u"r1", eRender, {u"A"})},
       {{'m', fail("IAudioEndpointVolume::SetMute@r1", E_FAIL), true, false, "",
         {mu + "SetMute(true) failed, id=r1, name=A, err=Unspecified error (0x80004005)",
          mu + "readable_devices=1, already_muted=0, muted_now=0"}},
        {'m', {}, true, true, "", {mu + "muted device id=r1, name=A", mu + "readable_devices=1, already_muted=0, muted_now=1"}},
        {'u', fail("IAudioEndpointVolume::SetMute@r1", E_FAIL), true, false, "",
         {un + "restoring 1 cached render device state(s)", un + "restoring device id=r1, name=A, target_muted=false",
          un + "SetMute(false) failed for id=r1, name=A, err=Unspecified error (0x80004005)",
          un + "readable_devices=1, restored=0"}}},
       {{u"r1", true}},
       {"r1"}},
      {"remembered endpoints that cannot be reached stay for the next call",
       {endpoint(u"r1", eRender, {u"A"}), endpoint(u"r2", eRender, {u"B"})},
       {{'m', {}, true, true, "",
         {mu + "muted device id=r1, name=A", mu + "muted device id=r2, name=B", mu + "readable_devices=2, already_muted=0, muted_now=2"}},
        {'u',
         [] {
           winsim::set_audio_endpoints({endpoint(u"r2", eRender, {u"B"}, true)});
           winsim::inject_com_failure("IMMDevice::Activate@r2", E_FAIL);
         },
         true, true, "",
         {un + "restoring 2 cached render device state(s)", un + "restoring device id=r1, name=A, target_muted=false",
          un + "GetDevice failed for id=r1, name=A, err=Element not found. (0x80070490)",
          un + "restoring device id=r2, name=B, target_muted=false",
          un + "Activate(IAudioEndpointVolume) failed for id=r2, name=B, err=GenericFailure, Activate(IAudioEndpointVolume) "
               "failed: Unspecified error (0x80004005)",
          un + "readable_devices=0, restored=0", un + "no readable render devices, treating as successful no-op"}},
        // Each is tried again by the next call; the one that is back is unmuted.
        {'u', {}, true, true, "",
         {un + "restoring 2 cached render device state(s)", un + "restoring device id=r1, name=A, target_muted=false",
          un + "GetDevice failed for id=r1, name=A, err=Element not found. (0x80070490)",
          un + "restoring device id=r2, name=B, target_muted=false",
          un + "restored device id=r2, name=B, target_muted=false", un + "readable_devices=1, restored=1"}}},
       {{u"r2", false}},
       {"r1"}},
      {"a failed enumerator keeps the entries for the next unmuteAudio",
       {endpoint(u"r1", eRender, {u"A"})},
       {{'m', {}, true, true, "", {mu + "muted device id=r1, name=A", mu + "readable_devices=1, already_muted=0, muted_now=1"}},
        {'u', fail("CoCreateInstance", E_OUTOFMEMORY), false, false,
         "CoCreateInstance failed: Not enough memory resources are available to complete this operation. (0x8007000E)",
         {un + "restoring 1 cached render device state(s)"}},
        {'u', {}, true, true, "",
         {un + "restoring 1 cached render device state(s)", un + "restoring device id=r1, name=A, target_muted=false",
          un + "restored device id=r1, name=A, target_muted=false", un + "readable_devices=1, restored=1"}}},
       {{u"r1", false}},
       {}},
      {"failures before any endpoint leave the list as it was",
       {endpoint(u"r1", eRender, {u"A"}), endpoint(u"r2", eRender, {u"B"})},
       {{'m', fail("IAudioEndpointVolume::SetMute@r2", E_FAIL), true, true, "",
         {mu + "muted device id=r1, name=A", mu + "SetMute(true) failed, id=r2, name=B, err=Unspecified error (0x80004005)",
          mu + "readable_devices=2, already_muted=0, muted_now=1"}},
        {'m', fail("IMMDeviceEnumerator::EnumAudioEndpoints", E_FAIL), false, false,
         "EnumAudioEndpoints(render) failed: Unspecified error (0x80004005)", {}},
        {'i', fail("IMMDeviceCollection::GetCount", E_FAIL), false, false,
         "GetCount(render) failed: Unspecified error (0x80004005)", {}},
        {'u', fail("CoInitializeEx", E_OUTOFMEMORY), false, false, "CoInitializeEx failed: HRESULT(0x8007000E)", {}},
        {'m', {}, true, true, "",
         {mu + "device already muted, id=r1, name=A", mu + "muted device id=r2, name=B",
          mu + "readable_devices=2, already_muted=1, muted_now=1"}}},
       {{u"r1", true}, {u"r2", true}},
       {"r1", "r2"}},
  };
  for (const Case& c : cases) {
    winsim::reset();
    audio_tool::clear_mute_restore_list();
    winsim::set_audio_endpoints(c.endpoints);
    std::thread([&] {
      for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const std::string label = std::string(c.what) + ", step " + std::to_string(i + 1);
        if (step.setup) step.setup();
        Lines lines;
        auto result = step.fn == 'i'   ? audio_tool::is_audio_muted_now(lines.sink())
                      : step.fn == 'm' ? audio_tool::mute_audio_now(lines.sink())
                                       : audio_tool::unmute_audio_now(lines.sink());
        ASSERT_EQ(result.ok(), step.ok) << label;
        if (result.ok())
          EXPECT_EQ(result.value(), step.result) << label;
        else
          EXPECT_EQ(result.error().message, step.error) << label;
        EXPECT_EQ(lines.lines, step.lines) << label;
        winsim::clear_failures();
        expect_clean(label);
      }
    }).join();
    std::map<std::u16string, bool> muted;
    for (const auto& [id, state] : c.muted_after) muted[id] = winsim::audio_endpoint_muted(id).value_or(!state);
    EXPECT_EQ(muted, c.muted_after) << c.what;
    EXPECT_EQ(restore_list_ids(), c.list_after) << c.what;
  }
}

TEST_F(AudioToolTest, TheModuleFunctionsLeaveTheCallingThreadsApartmentAsTheyFoundIt) {
  winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"A"})});
  struct Case {
    winsim::Apartment before;
    uint64_t uninitialisations;
  };
  const Case cases[] = {{winsim::Apartment::None, 1}, {winsim::Apartment::MTA, 1}, {winsim::Apartment::STA, 0}};
  for (const Case& c : cases) {
    std::thread([&] {
      if (c.before != winsim::Apartment::None) winsim::enter_apartment(c.before);
      const winsim::ThreadApartment before = winsim::current_apartment();
      for (auto* fn : {audio_tool::is_audio_muted_now, audio_tool::mute_audio_now, audio_tool::unmute_audio_now}) {
        const uint64_t uninits = winsim::call_count("CoUninitialize");
        Lines lines;
        EXPECT_TRUE(fn(lines.sink()).ok());
        EXPECT_EQ(winsim::current_apartment(), before);
        EXPECT_EQ(winsim::call_count("CoUninitialize") - uninits, c.uninitialisations);
      }
      winsim::enter_apartment(winsim::Apartment::None);
    }).join();
    EXPECT_EQ(winsim::audio_endpoint_muted(u"r1"), false);
    expect_clean("apartments");
  }
}

TEST_F(AudioToolTest, ListingsAndMuteFunctionsRunAtOnceOnSeveralThreads) {
  winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"A"}), endpoint(u"r2", eRender, {u"B"}),
                               endpoint(u"c1", eCapture, {u"Mic"})});
  winsim::set_default_audio_endpoint(eRender, u"r1");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        auto guard = platform::ComApartmentGuard::enter();
        ASSERT_TRUE(guard.ok());
        Lines lines;
        if (t % 3 == 0) {
          auto listed = audio_tool::list_wasapi_devices(audio_tool::EndpointFlowSelector::All);
          ASSERT_TRUE(listed.ok());
          EXPECT_EQ(listed.value().size(), 3u);
        } else if (t % 3 == 1) {
          EXPECT_TRUE(audio_tool::mute_audio_now(lines.sink()).ok());
        } else {
          EXPECT_TRUE(audio_tool::unmute_audio_now(lines.sink()).ok());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Whatever the interleaving, a last unmuteAudio restores what is still remembered.
  std::thread([] {
    Lines lines;
    EXPECT_TRUE(audio_tool::unmute_audio_now(lines.sink()).ok());
  }).join();
  EXPECT_TRUE(audio_tool::mute_restore_list_snapshot().empty());
  expect_clean("threads");
}
