// A fault at every COM call of the audio paths: endpoint listing, muting and restoring, the module
// mute functions, the endpoint-to-device matcher (setDeviceById), the endpoint watcher's start and
// stop, a mixer session and a recording. Each fault must give the path's documented error or
// fallback, and leave nothing behind (com_fault_sweep.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio_tool_fixture.h"
#include "com_fault_sweep.h"
#include "platform/com.h"
#include "platform/utf16.h"
#include "windows/audio_mixer/mixer_session.h"
#include "windows/audio_tool/device_watcher.h"
#include "windows/audio_tool/endpoints.h"
#include "windows/audio_tool/mute.h"
#include "windows/audio_tool/recorder_match.h"
#include "windows/recorder/recorder.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"
#include "winsim/control_endpoint_notify.h"
#include "sample_ramp.h"

namespace audio_tool {
void PrintTo(const WasapiDevice& d, std::ostream* os) {
  *os << "{" << d.id << ", " << d.name << ", " << d.flow << ", default " << d.is_default << ", usable " << d.usable << "}";
}
void PrintTo(const DeviceChangeEvent& e, std::ostream* os) {
  *os << "{" << e.kind << ", id " << e.device_id.value_or("-") << ", flow " << e.flow.value_or("-") << ", role "
      << e.role.value_or("-") << "}";
}
}  // namespace audio_tool

namespace {

using namespace com_faults;
using namespace std::chrono_literals;
using audio_test::endpoint;

// "IMMDevice::GetId@c1" -> "IMMDevice::GetId" and "c1".
std::string base_of(const std::string& call) { return call.substr(0, call.find('@')); }
std::string scope_of(const std::string& call) {
  const size_t at = call.find('@');
  return at == std::string::npos ? "" : call.substr(at + 1);
}
bool is(const Fault& f, const char* base) { return base_of(f.call) == base; }
bool is_any(const Fault& f, std::initializer_list<const char*> bases) {
  for (const char* b : bases)
    if (is(f, b)) return true;
  return false;
}
// The endpoint that an Item call of the record hands out: the scope of the call after it.
std::string item_endpoint(const std::vector<std::string>& record, const Fault& f) {
  return f.index + 1 < record.size() ? scope_of(record[f.index + 1]) : "";
}

// A piece of work on a fresh thread, as a blocking-pool job or a JavaScript thread runs it.
template <class F>
auto on_thread(F work) {
  std::optional<decltype(work())> result;
  std::thread([&] { result.emplace(work()); }).join();
  return std::move(*result);
}

// The work of an AudioTool job: its own apartment guard around the core.
template <class T, class F>
binding::Result<T> job(F core) {
  return on_thread([&]() -> binding::Result<T> {
    BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
    return core();
  });
}

const char* kCoInitFailed = "CoInitializeEx failed: HRESULT(0x80004005)";

// An error that must be this step's, reporting the injected fault.
void expect_error(const binding::BindingError& error, const std::string& prefix, const Fault& f) {
  EXPECT_EQ(error.status, napi_generic_failure) << f.label;
  EXPECT_EQ(error.message.rfind(prefix, 0), 0u) << f.label << ": " << error.message;
  EXPECT_TRUE(reports_fault(error.message)) << f.label << ": " << error.message;
}

// ---- endpoint listing -----------------------------------------------------------------------------

// Each endpoint has one readable name property, each a different one of the three.
const std::map<std::string, std::vector<std::string>> kListingNames = {
    {"c1", {"Microphone", "", ""}}, {"r1", {"", "Speakers", ""}}, {"r2", {"", "", "HDMI"}}};

void listing_endpoints() {
  winsim::set_audio_endpoints({endpoint(u"c1", eCapture, {u"Microphone"}), endpoint(u"r1", eRender, {std::nullopt, u"Speakers"}),
                               endpoint(u"r2", eRender, {std::nullopt, std::nullopt, u"HDMI"})});
  winsim::set_default_audio_endpoint(eCapture, u"c1");
  winsim::set_default_audio_endpoint(eRender, u"r2");
}

// The display name when the read of one name property fails: the first other non-blank one in key
// order, else the identifier.
std::string name_without_key(const std::string& id, size_t failed_key) {
  const auto& names = kListingNames.at(id);
  for (size_t k = 0; k < names.size(); ++k)
    if (k != failed_key && !names[k].empty()) return names[k];
  return id;
}

// Which endpoint and which of its name properties a GetValue or PropVariantToStringAlloc call of
// the record was reading: the GetValue calls on that endpoint since its OpenPropertyStore.
std::pair<std::string, size_t> name_key_of(const std::vector<std::string>& record, const Fault& f) {
  const size_t get_value = is(f, "PropVariantToStringAlloc") ? f.index - 1 : f.index;
  const std::string id = scope_of(record[get_value]);
  size_t key = 0;
  for (size_t i = get_value; i-- > 0 && record[i] != "IMMDevice::OpenPropertyStore@" + id;)
    if (record[i] == "IPropertyStore::GetValue@" + id) ++key;
  return {id, key};
}

using Listing = binding::Result<std::vector<audio_tool::WasapiDevice>>;

TEST(ComFaults, EndpointListing) {
  sweep<Listing>({
      "endpoint listing", listing_endpoints,
      [](const Fault*) { return job<std::vector<audio_tool::WasapiDevice>>([] { return audio_tool::list_wasapi_devices(audio_tool::EndpointFlowSelector::All); }); },
      [](const Listing& base, const Listing& out, const Fault& f, const std::vector<std::string>& record) {
        ASSERT_TRUE(base.ok());
        const std::string scope = scope_of(f.call);
        if (is(f, "CoInitializeEx")) {
          ASSERT_FALSE(out.ok()) << f.label;
          EXPECT_EQ(out.error().message, kCoInitFailed) << f.label;
          return;
        }
        const std::map<std::string, std::string> fatal = {
            {"CoCreateInstance", "CoCreateInstance failed: "},
            {"IMMDeviceEnumerator::EnumAudioEndpoints", "EnumAudioEndpoints(" + scope + ") failed: "},
            {"IMMDeviceCollection::GetCount", "GetCount(" + scope + ") failed: "},
            {"IMMDeviceCollection::Item", "Item(" + scope + ", index=" + std::to_string(f.occurrence) + ") failed: "}};
        // The identifier of a listed endpoint fails the listing; that of the default only loses it.
        const bool default_id = is(f, "IMMDevice::GetId") && base_of(record[f.index - 1]) == "IMMDeviceEnumerator::GetDefaultAudioEndpoint";
        if (fatal.count(base_of(f.call)) || (is(f, "IMMDevice::GetId") && !default_id)) {
          ASSERT_FALSE(out.ok()) << f.label;
          const std::string prefix = fatal.count(base_of(f.call)) ? fatal.at(base_of(f.call)) : "GetId failed: ";
          expect_error(out.error(), prefix, f);
          return;
        }
        ASSERT_TRUE(out.ok()) << f.label << ": " << out.error().message;
        std::vector<audio_tool::WasapiDevice> expected = base.value();
        for (auto& d : expected) {
          if (is(f, "IMMDeviceEnumerator::GetDefaultAudioEndpoint")) {
            if (d.flow == scope) d.is_default = false;  // no default for the flow
          } else if (default_id) {
            if (d.flow == (scope == "c1" ? "capture" : "render")) d.is_default = false;
          } else if (is(f, "IMMDevice::OpenPropertyStore")) {
            if (d.id == scope) d.name = d.id;
          } else if (is_any(f, {"IPropertyStore::GetValue", "PropVariantToStringAlloc"})) {
            const auto [id, key] = name_key_of(record, f);
            if (d.id == id) d.name = name_without_key(id, key);
          } else if (is_any(f, {"IMMDevice::Activate", "IAudioClient::GetMixFormat"})) {
            if (d.id == scope) d.usable = false;
          } else {
            ADD_FAILURE() << f.label << ": no documented outcome for this call";
          }
        }
        EXPECT_EQ(out.value(), expected) << f.label;
      }});
}

// ---- muting and restoring (AudioTool) ------------------------------------------------------------

// r1 and r2 play unmuted, r3 is muted already: a mute mutes r1 and r2, the restore unmutes them.
void mute_endpoints() {
  winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"Speakers"}), endpoint(u"r2", eRender, {u"Headphones"}),
                               endpoint(u"r3", eRender, {u"HDMI"}, true)});
}

struct MuteRound {
  std::optional<std::string> mute_error, restore_error;
  std::vector<std::string> muted_now;
  std::map<std::string, bool> after_mute, after_restore;
  std::vector<std::string> lines;
};

std::map<std::string, bool> mute_states() {
  std::map<std::string, bool> out;
  for (const char16_t* id : {u"r1", u"r2", u"r3"})
    out[platform::utf16_to_utf8(id)] = winsim::audio_endpoint_muted(id).value_or(false);
  return out;
}

MuteRound mute_and_restore() {
  MuteRound round;
  audio_test::Lines lines;
  auto muted = job<audio_tool::MuteAllOutcome>([&] { return audio_tool::mute_all_render_endpoints(lines.sink()); });
  std::vector<audio_tool::AudioRenderMuteState> restore;
  if (muted.ok()) {
    restore = muted.value().muted_now;
    for (auto& s : restore) round.muted_now.push_back(s.id);
  } else {
    round.mute_error = muted.error().message;
  }
  round.after_mute = mute_states();
  auto restored = job<audio_tool::MuteRestoreOutcome>([&] { return audio_tool::restore_render_mute_states(restore, lines.sink()); });
  if (!restored.ok()) round.restore_error = restored.error().message;
  round.after_restore = mute_states();
  round.lines = lines.lines;
  return round;
}

bool has_line_with_fault(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (reports_fault(l)) return true;
  return false;
}

TEST(ComFaults, MuteAndRestore) {
  sweep<MuteRound>({
      "mute and restore", mute_endpoints, [](const Fault*) { return mute_and_restore(); },
      [](const MuteRound& base, const MuteRound& out, const Fault& f, const std::vector<std::string>& record) {
        const std::map<std::string, bool> untouched = {{"r1", false}, {"r2", false}, {"r3", true}};
        // The restore's calls begin at the second apartment entry.
        size_t restore_start = 0;
        for (size_t i = 0, seen = 0; i < record.size(); ++i)
          if (record[i] == "CoInitializeEx" && seen++ == 1) restore_start = i;
        const bool in_mute = f.index < restore_start;
        const std::string id = is(f, "IMMDeviceCollection::Item") ? item_endpoint(record, f) : scope_of(f.call);
        if (in_mute) {
          if (is_any(f, {"CoInitializeEx", "CoCreateInstance", "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount"})) {
            ASSERT_TRUE(out.mute_error) << f.label << ": a failure reported as success";
            if (is(f, "CoInitializeEx")) EXPECT_EQ(*out.mute_error, kCoInitFailed);
            else EXPECT_TRUE(reports_fault(*out.mute_error)) << f.label << ": " << *out.mute_error;
            EXPECT_EQ(out.after_mute, untouched) << f.label << ": touched endpoints before failing";
            EXPECT_EQ(out.after_restore, untouched) << f.label;
            return;
          }
          EXPECT_FALSE(out.mute_error) << f.label << ": " << out.mute_error.value_or("");
          if (is_any(f, {"IMMDevice::OpenPropertyStore", "IPropertyStore::GetValue", "PropVariantToStringAlloc"})) {
            // The name is the id; nothing else changes.
            EXPECT_EQ(out.muted_now, base.muted_now) << f.label;
            EXPECT_EQ(out.after_mute, base.after_mute) << f.label;
            EXPECT_EQ(out.after_restore, base.after_restore) << f.label;
            return;
          }
          if (is_any(f, {"IMMDeviceCollection::Item", "IMMDevice::GetId", "IMMDevice::Activate", "IAudioEndpointVolume::GetMute",
                         "IAudioEndpointVolume::SetMute"})) {
            // That endpoint is skipped with a line; the others are muted and restored.
            std::vector<std::string> expected;
            for (auto& d : base.muted_now)
              if (d != id) expected.push_back(d);
            EXPECT_EQ(out.muted_now, expected) << f.label;
            std::map<std::string, bool> after = base.after_mute;
            after[id] = untouched.at(id);
            EXPECT_EQ(out.after_mute, after) << f.label;
            EXPECT_EQ(out.after_restore, untouched) << f.label;
            EXPECT_TRUE(has_line_with_fault(out.lines)) << f.label << ": no line tells of the failure";
            return;
          }
        } else {
          if (is_any(f, {"CoInitializeEx", "CoCreateInstance"})) {
            ASSERT_TRUE(out.restore_error) << f.label << ": a failure reported as success";
            if (is(f, "CoInitializeEx")) EXPECT_EQ(*out.restore_error, kCoInitFailed);
            else EXPECT_TRUE(reports_fault(*out.restore_error)) << f.label << ": " << *out.restore_error;
            EXPECT_EQ(out.after_restore, base.after_mute) << f.label << ": restored something";
            return;
          }
          if (is_any(f, {"IMMDeviceEnumerator::GetDevice", "IMMDevice::Activate", "IAudioEndpointVolume::SetMute"})) {
            EXPECT_FALSE(out.restore_error) << f.label;
            std::map<std::string, bool> after = untouched;
            after[id] = true;  // the entry that failed stays muted
            EXPECT_EQ(out.after_restore, after) << f.label;
            EXPECT_TRUE(has_line_with_fault(out.lines)) << f.label << ": no line tells of the failure";
            return;
          }
        }
        ADD_FAILURE() << f.label << ": no documented outcome for this call";
      }});
}

// ---- the module functions: muteAudio, unmuteAudio, isAudioMuted ---------------------------------

struct ModuleRound {
  binding::Result<bool> muted = false, unmuted = false;
  std::map<std::string, bool> after_mute, after_unmute;
  std::vector<std::string> lines;
};

std::string outcome_text(binding::Result<bool>& r) { return r.ok() ? (r.value() ? "true" : "false") : r.error().message; }

TEST(ComFaults, ModuleMuteFunctions) {
  sweep<std::shared_ptr<ModuleRound>>({
      "muteAudio and unmuteAudio", [] { mute_endpoints(); audio_tool::clear_mute_restore_list(); },
      [](const Fault*) {
        // Both on one thread, as on the JavaScript thread; each leaves its apartment as it found it.
        return on_thread([] {
          auto round = std::make_shared<ModuleRound>();
          audio_test::Lines lines;
          round->muted = audio_tool::mute_audio_now(lines.sink());
          round->after_mute = mute_states();
          round->unmuted = audio_tool::unmute_audio_now(lines.sink());
          round->after_unmute = mute_states();
          round->lines = lines.lines;
          EXPECT_EQ(winsim::current_apartment(), winsim::ThreadApartment{}) << "the calling thread's apartment changed";
          return round;
        });
      },
      [](const std::shared_ptr<ModuleRound>& base, const std::shared_ptr<ModuleRound>& out, const Fault& f,
         const std::vector<std::string>& record) {
        ASSERT_EQ(outcome_text(base->muted), "true");
        ASSERT_EQ(outcome_text(base->unmuted), "true");
        const std::map<std::string, bool> untouched = {{"r1", false}, {"r2", false}, {"r3", true}};
        size_t unmute_start = 0;
        for (size_t i = 0, seen = 0; i < record.size(); ++i)
          if (record[i] == "CoInitializeEx" && seen++ == 1) unmute_start = i;
        const std::string id = is(f, "IMMDeviceCollection::Item") ? item_endpoint(record, f) : scope_of(f.call);
        const std::string muted = outcome_text(out->muted), unmuted = outcome_text(out->unmuted);
        // unmuteAudio restores exactly the endpoints that muteAudio switched to muted.
        size_t switched = 0;
        for (const auto& [endpoint, state] : out->after_mute) switched += state && !untouched.at(endpoint);
        const std::string restoring = "[audio] unmuteAudio: restoring " + std::to_string(out->muted.ok() ? switched : 0) + " cached";
        const bool unmute_entered = !(f.index >= unmute_start && is(f, "CoInitializeEx"));
        EXPECT_EQ(std::any_of(out->lines.begin(), out->lines.end(), [&](const std::string& l) { return l.rfind(restoring, 0) == 0; }),
                  unmute_entered)
            << f.label << ": the line \"" << restoring << "\"";
        if (f.index < unmute_start) {
          if (is_any(f, {"CoInitializeEx", "CoCreateInstance", "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount"})) {
            ASSERT_FALSE(out->muted.ok()) << f.label << ": a failure reported as " << muted;
            if (is(f, "CoInitializeEx")) EXPECT_EQ(muted, kCoInitFailed);
            else EXPECT_TRUE(reports_fault(muted)) << f.label << ": " << muted;
            EXPECT_EQ(out->after_mute, untouched) << f.label;
            EXPECT_EQ(unmuted, "true") << f.label << ": nothing to restore is a success";
            return;
          }
          if (is_any(f, {"IMMDevice::OpenPropertyStore", "IPropertyStore::GetValue", "PropVariantToStringAlloc"})) {
            EXPECT_EQ(muted, "true") << f.label;
            EXPECT_EQ(out->after_mute, base->after_mute) << f.label;
            EXPECT_EQ(out->after_unmute, untouched) << f.label;
            return;
          }
          if (is_any(f, {"IMMDeviceCollection::Item", "IMMDevice::GetId", "IMMDevice::Activate", "IAudioEndpointVolume::GetMute",
                         "IAudioEndpointVolume::SetMute"})) {
            // One endpoint skipped: the other one is muted (true), remembered and unmuted again.
            EXPECT_EQ(muted, "true") << f.label;
            std::map<std::string, bool> after = base->after_mute;
            after[id] = untouched.at(id);
            EXPECT_EQ(out->after_mute, after) << f.label;
            EXPECT_EQ(unmuted, "true") << f.label;
            EXPECT_EQ(out->after_unmute, untouched) << f.label;
            EXPECT_TRUE(has_line_with_fault(out->lines)) << f.label;
            return;
          }
        } else {
          EXPECT_EQ(muted, "true") << f.label;
          if (is_any(f, {"CoInitializeEx", "CoCreateInstance"})) {
            ASSERT_FALSE(out->unmuted.ok()) << f.label << ": a failure reported as " << unmuted;
            if (is(f, "CoInitializeEx")) EXPECT_EQ(unmuted, kCoInitFailed);
            else EXPECT_TRUE(reports_fault(unmuted)) << f.label << ": " << unmuted;
            EXPECT_EQ(out->after_unmute, base->after_mute) << f.label;
            return;
          }
          if (is_any(f, {"IMMDeviceEnumerator::GetDevice", "IMMDevice::Activate", "IAudioEndpointVolume::SetMute"})) {
            // One entry fails and stays muted; the other is restored, so the call succeeds.
            EXPECT_EQ(unmuted, "true") << f.label;
            std::map<std::string, bool> after = untouched;
            after[id] = true;
            EXPECT_EQ(out->after_unmute, after) << f.label;
            EXPECT_TRUE(has_line_with_fault(out->lines)) << f.label;
            return;
          }
        }
        ADD_FAILURE() << f.label << ": no documented outcome for this call";
      }});
}

TEST(ComFaults, IsAudioMuted) {
  // Every endpoint muted: the answer true needs every endpoint's state.
  sweep<std::string>({
      "isAudioMuted",
      [] { winsim::set_audio_endpoints({endpoint(u"r1", eRender, {u"Speakers"}, true), endpoint(u"r2", eRender, {u"HDMI"}, true)}); },
      [](const Fault*) {
        return on_thread([] {
          audio_test::Lines lines;
          auto r = audio_tool::is_audio_muted_now(lines.sink());
          return outcome_text(r);
        });
      },
      [](const std::string& base, const std::string& out, const Fault& f, const std::vector<std::string>&) {
        ASSERT_EQ(base, "true");
        if (is(f, "CoInitializeEx")) {
          EXPECT_EQ(out, kCoInitFailed) << f.label;
        } else if (is_any(f, {"CoCreateInstance", "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount"})) {
          EXPECT_TRUE(reports_fault(out)) << f.label << ": " << out;
        } else if (is_any(f, {"IMMDeviceCollection::Item", "IMMDevice::GetId", "IMMDevice::OpenPropertyStore", "IPropertyStore::GetValue",
                              "PropVariantToStringAlloc", "IMMDevice::Activate", "IAudioEndpointVolume::GetMute"})) {
          // An endpoint whose state cannot be read counts neither way.
          EXPECT_EQ(out, "true") << f.label;
        } else {
          ADD_FAILURE() << f.label << ": no documented outcome for this call";
        }
      }});
}

// ---- the endpoint-to-device matcher of setDeviceById ---------------------------------------------

TEST(ComFaults, DeviceMatchOfSetDeviceById) {
  // Two microphones, told apart by name; the matcher must pick the second.
  sweep<std::string>({
      "setDeviceById's matcher",
      [] {
        winsim::set_audio_endpoints({endpoint(u"{c1}", eCapture, {u"Microphone (USB Audio)"}),
                                     endpoint(u"{c2}", eCapture, {u"Line In (Realtek Audio)"}),
                                     endpoint(u"{r1}", eRender, {u"Speakers (Realtek Audio)"})});
        winsim::set_default_audio_endpoint(eCapture, u"{c1}");
      },
      [](const Fault*) {
        // Its own thread without an apartment, as the private runtime's pool thread is.
        return on_thread([] {
          auto matched = audio_tool::match_recorder_input_device("{c2}");
          if (!matched.ok()) return "error: " + matched.error().message;
          return matched.value() ? "matched: " + matched.value()->name : std::string("none");
        });
      },
      [](const std::string& base, const std::string& out, const Fault& f, const std::vector<std::string>& record) {
        ASSERT_EQ(base, "matched: Line In (Realtek Audio)");
        // The matcher's steps: the capture listing, the endpoint's mix format (from its second
        // enumerator on), the library's input devices (from the library's apartment entry on), and
        // the matched device's name (from the library's next apartment entry on).
        size_t format_step = 0, library_step = 0, name_step = record.size();
        for (size_t i = 0, enumerators = 0, entries = 0; i < record.size(); ++i) {
          if (base_of(record[i]) == "CoCreateInstance" && enumerators++ == 1) format_step = i;
          if (record[i] == "CoInitializeEx" && entries == 1) library_step = i;
          if (record[i] == "CoInitializeEx" && entries == 2) name_step = i;
          entries += record[i] == "CoInitializeEx";
        }
        // The endpoint (or flow) a call serves: its scope, or that of the next call with one; an
        // enumerator's creation and an Item call serve what follows them.
        std::string device;
        for (size_t i = f.index; i < record.size() && device.empty(); ++i) {
          const std::string b = base_of(record[i]);
          if (b == "CoCreateInstance" || (i == f.index && b == "IMMDeviceCollection::Item")) continue;
          device = scope_of(record[i]);
        }
        // The outcome: the base outcome, "none", or an error starting with this prefix.
        const auto expected = [&]() -> std::string {
          if (f.index < format_step) {
            if (is(f, "CoInitializeEx")) return std::string("error: ") + kCoInitFailed;
            if (is(f, "CoCreateInstance")) return "error: CoCreateInstance failed: ";
            if (is(f, "IMMDeviceEnumerator::EnumAudioEndpoints")) return "error: EnumAudioEndpoints(capture) failed: ";
            if (is(f, "IMMDeviceCollection::GetCount")) return "error: GetCount(capture) failed: ";
            if (is(f, "IMMDeviceCollection::Item")) return "error: Item(capture, index=" + std::to_string(f.occurrence) + ") failed: ";
            const bool default_id = is(f, "IMMDevice::GetId") && base_of(record[f.index - 1]) == "IMMDeviceEnumerator::GetDefaultAudioEndpoint";
            if (is(f, "IMMDevice::GetId") && !default_id) return "error: GetId failed: ";
            // An endpoint whose name is unread is still the device that the library lists for it.
            return base;
          }
          if (f.index < library_step) {
            if (is(f, "CoCreateInstance")) return "error: CoCreateInstance failed: ";
            if (is(f, "IMMDevice::Activate")) return "error: Activate(IAudioClient) failed: ";
            if (is(f, "IAudioClient::GetMixFormat")) return "error: GetMixFormat failed: ";
            return base;  // without the endpoint's device the mix format is absent, which one exact candidate needs not
          }
          // The library's listing fails as a whole. The endpoint's own device is the match when
          // the library lists it; when it cannot list it, names decide, and the other device's
          // name is not the endpoint's: none. The matched device's name, when the library cannot
          // read it, is the endpoint's listed name.
          if (is_any(f, {"CoInitializeEx", "CoCreateInstance", "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount"}) &&
              device == "capture")
            return "error: input devices failed: ";
          if (f.index >= name_step) return base;
          return device == "{c2}" ? "none" : base;
        }();
        if (expected.rfind("error: ", 0) == 0) {
          EXPECT_EQ(out.rfind(expected, 0), 0u) << f.label << ": " << out << ", expected " << expected << "...";
          EXPECT_TRUE(reports_fault(out)) << f.label << ": " << out;
        } else {
          EXPECT_EQ(out, expected) << f.label;
        }
      }});
}

// ---- the endpoint watcher: start and stop --------------------------------------------------------

struct EventLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<audio_tool::DeviceChangeEvent> events;
};

// Whether the watcher registers its client despite this fault: only the apartment, the first
// enumerator and the registration itself keep it from it.
bool registers(const Fault* f) {
  if (!f) return true;
  if (is_any(*f, {"CoInitializeEx", "IMMDeviceEnumerator::RegisterEndpointNotificationCallback"})) return false;
  return !(is(*f, "CoCreateInstance") && f->occurrence == 0);
}

TEST(ComFaults, EndpointWatcher) {
  sweep<std::vector<audio_tool::DeviceChangeEvent>>({
      "endpoint watcher start and stop",
      // c1 and r1 are seeded at start; c9 is not active, so its flow is asked when it arrives.
      [] {
        auto c9 = endpoint(u"c9", eCapture, {u"New Mic"});
        c9.state = DEVICE_STATE_UNPLUGGED;
        winsim::set_audio_endpoints({endpoint(u"c1", eCapture, {u"Mic"}), endpoint(u"r1", eRender, {u"Speakers"}), c9});
      },
      [](const Fault* f) {
        auto log = std::make_shared<EventLog>();
        EXPECT_TRUE(audio_tool::start_device_watcher([log](audio_tool::DeviceChangeEvent e) {
          std::lock_guard guard(log->lock);
          log->events.push_back(std::move(e));
          log->changed.notify_all();
        }));
        if (registers(f)) {
          for (int i = 0; i < 10000 && winsim::registered_notification_clients() == 0; ++i) std::this_thread::sleep_for(1ms);
          EXPECT_EQ(winsim::registered_notification_clients(), 1u) << (f ? f->label : "recording");
          // The notifications are handled in order on the watcher thread; the default change, which
          // needs no COM call, comes last and says that the others have been handled.
          winsim::EndpointNotice added{winsim::EndpointNotice::Kind::Added, u"c9"};
          winsim::EndpointNotice removed{winsim::EndpointNotice::Kind::Removed, u"r1"};
          winsim::EndpointNotice last{winsim::EndpointNotice::Kind::DefaultChanged, u"r1", eRender, eConsole};
          winsim::fire_endpoint_notifications({{added, removed, last}});
          std::unique_lock guard(log->lock);
          EXPECT_TRUE(log->changed.wait_for(guard, 10s, [&] { return !log->events.empty() && log->events.back().kind == "defaultChanged"; }))
              << (f ? f->label : "recording");
        }
        audio_tool::stop_device_watcher();
        EXPECT_FALSE(audio_tool::device_watcher_stored());
        std::lock_guard guard(log->lock);
        return log->events;
      },
      [](const auto& base, const auto& out, const Fault& f, const std::vector<std::string>& record) {
        ASSERT_EQ(base.size(), 3u);
        if (!registers(&f)) {
          EXPECT_TRUE(out.empty()) << f.label;
          return;
        }
        // Where the fault stands: seeding the cache (before the registration), and within it the
        // pass over the render endpoints, which caches r1.
        bool registered_before = false, render_pass = false;
        for (size_t i = 0; i <= f.index; ++i) {
          const std::string b = base_of(record[i]);
          if (b == "IMMDeviceEnumerator::EnumAudioEndpoints") render_pass = scope_of(record[i]) == "render";
          if (b == "IMMDeviceEnumerator::RegisterEndpointNotificationCallback") registered_before = i < f.index;
        }
        auto expected = base;
        if (!registered_before) {
          // A partial cache: the removal of r1, when it was not cached, is not reported.
          if ((is(f, "CoCreateInstance") && f.occurrence == 1) || render_pass) expected.erase(expected.begin() + 1);
        } else if (is_any(f, {"CoCreateInstance", "IMMDeviceEnumerator::GetDevice", "IMMDevice::QueryInterface", "IMMEndpoint::GetDataFlow"})) {
          expected.erase(expected.begin());  // the added endpoint's flow could not be learned: no event
        } else if (!is(f, "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback")) {
          ADD_FAILURE() << f.label << ": no documented outcome for this call";
        }
        EXPECT_EQ(out, expected) << f.label;
      },
      // A failed unregistration is ignored: the client stays with the system.
      [](const Fault& f) { return size_t{is(f, "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback") ? 1u : 0u}; },
  });
}

// ---- a mixer session and a recording -------------------------------------------------------------

const std::u16string kSpeakers = u"{0.0.0.00000000}.{speakers}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

// Speakers (48 kHz stereo float) and a microphone (44.1 kHz mono 16-bit), both paced.
void paced_endpoints() {
  auto speakers = endpoint(kSpeakers, eRender, {u"Speakers"});
  auto mic = endpoint(kMic, eCapture, {u"Microphone"});
  mic.format = {1, 44100, 16, false, false, 0};
  winsim::set_audio_endpoints({speakers, mic});
  winsim::set_default_audio_endpoint(eRender, kSpeakers);
  winsim::set_default_audio_endpoint(eCapture, kMic);
  winsim::set_capture_script(kSpeakers, true, {480, ramp()});
  winsim::set_capture_script(kMic, false, {441, ramp()});
}

// What a session or a recording delivered: its error texts, and how many start, data and end
// events came.
struct Delivery {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> errors;
  size_t starts = 0, data = 0, ends = 0;
  std::string device;                 // a recording's device, from its start event
  std::optional<std::string> thrown;  // a recording's start that threw
  void note(const std::function<void()>& change) {
    std::lock_guard guard(lock);
    change();
    changed.notify_all();
  }
  // Until `enough` data events came, or, with a fault, until the faulted call was made and then
  // either an error came or two more data events did (a fault that is not reported). A call that
  // the path makes only because it is being ended is not awaited.
  void wait_through(const Fault* f, size_t enough, bool (*made_by_ending)(const Fault&)) {
    std::unique_lock guard(lock);
    if (!f || made_by_ending(*f)) {
      changed.wait_for(guard, 10s, [&] { return data >= enough || !errors.empty(); });
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (winsim::injected_failure_pending(f->call) && errors.empty() && std::chrono::steady_clock::now() < deadline)
      changed.wait_for(guard, 1ms);
    const size_t at = data;
    changed.wait_until(guard, deadline, [&] { return !errors.empty() || data >= at + 2; });
  }
};

class DeliveryForwarder final : public audio_mixer::MixerForwarder {
 public:
  DeliveryForwarder(audio_mixer::MixerEventKind kind, std::shared_ptr<Delivery> d) : kind_(kind), d_(std::move(d)) {}
  void forward(audio_mixer::MixerEventKind kind, const audio_mixer::MixerEvent& event) override {
    if (kind != kind_) return;
    d_->note([&] {
      switch (kind) {
        case audio_mixer::MixerEventKind::Start: ++d_->starts; break;
        case audio_mixer::MixerEventKind::Data: ++d_->data; break;
        case audio_mixer::MixerEventKind::End: ++d_->ends; break;
        case audio_mixer::MixerEventKind::Error: d_->errors.push_back(std::get<std::string>(event)); break;
      }
    });
  }

 private:
  audio_mixer::MixerEventKind kind_;
  std::shared_ptr<Delivery> d_;
};

std::string errors_text(const Delivery& d) {
  std::string out;
  for (auto& e : d.errors) out += "[" + e + "]";
  return out;
}

// The texts of the capture threads' set-up steps and loop, by call.
const std::map<std::string, std::string> kCaptureTexts = {
    {"CoCreateInstance", "CoCreateInstance failed: "},
    {"IMMDevice::Activate", "Activate failed: "},
    {"IAudioClient::GetMixFormat", "GetMixFormat failed: "},
    {"IAudioClient::Initialize", "Initialize failed: "},
    {"IAudioClient::SetEventHandle", "SetEventHandle failed: "},
    {"IAudioClient::GetService", "GetService failed: "},
    {"IAudioClient::Start", "Start failed: "},
    {"IAudioCaptureClient::GetNextPacketSize", "GetNextPacketSize failed: "},
    {"IAudioCaptureClient::ReleaseBuffer", "ReleaseBuffer failed: "}};

// Where the recording run's end began in its record, and the calls made before it. A call from
// there on is made by ending unless the path was already making it: the capture loops' calls go on
// while the end waits for them, as many or as few as the threads' timing gives, so a fault at one of
// them is awaited before the end like every other loop call.
size_t g_end_phase = 0;
std::set<std::string> g_calls_before_end;
void note_end_phase(const Fault* f) {
  if (f) return;
  const std::vector<std::string> record = winsim::recorded_com_calls();
  g_end_phase = record.size();
  g_calls_before_end = std::set<std::string>(record.begin(), record.end());
}
bool made_by_ending(const Fault& f) { return f.index >= g_end_phase && g_calls_before_end.count(f.call) == 0; }

TEST(ComFaults, MixerSession) {
  sweep<std::shared_ptr<Delivery>>({
      "mixer session", paced_endpoints,
      [](const Fault* f) {
        // On a thread of its own, as the JavaScript thread: start enters its apartment for good.
        return on_thread([f] {
          auto d = std::make_shared<Delivery>();
          auto shared = std::make_shared<audio_mixer::MixerShared>();
          for (auto kind : {audio_mixer::MixerEventKind::Start, audio_mixer::MixerEventKind::Data, audio_mixer::MixerEventKind::End,
                            audio_mixer::MixerEventKind::Error})
            audio_mixer::add_mixer_listener(*shared, kind, std::make_shared<DeliveryForwarder>(kind, d));
          audio_mixer::start_mixer_session(shared);
          const bool entered = winsim::current_apartment() == winsim::ThreadApartment{winsim::Apartment::MTA, 1};
          d->wait_through(f, 5, made_by_ending);
          note_end_phase(f);
          audio_mixer::end_mixer_session(*shared);
          const bool failed_entry = f && f->call == "CoInitializeEx" && f->occurrence == 0;
          EXPECT_EQ(entered, !failed_entry) << (f ? f->label : "recording") << ": the calling thread's apartment";
          winsim::enter_apartment(winsim::Apartment::None);  // the thread ends
          return d;
        });
      },
      [](const auto& base, const auto& out, const Fault& f, const std::vector<std::string>&) {
        std::lock_guard guard(out->lock);
        ASSERT_TRUE(base->errors.empty()) << errors_text(*base);
        const std::string b = base_of(f.call);
        if (f.call == "CoInitializeEx" && f.occurrence == 0) {
          // start's own apartment entry: its error event and nothing else.
          EXPECT_EQ(out->errors, std::vector<std::string>{kCoInitFailed}) << f.label;
          EXPECT_EQ(out->starts, 0u) << f.label;
          return;
        }
        EXPECT_EQ(out->starts, 1u) << f.label;
        EXPECT_EQ(out->ends, 1u) << f.label;
        std::string text;
        if (b == "CoInitializeEx") text = "CoInitializeEx failed in capture thread: HRESULT(0x80004005)";
        else if (b == "IMMDeviceEnumerator::GetDefaultAudioEndpoint") text = scope_of(f.call) == "render" ? "GetDefaultAudioEndpoint(loopback) failed: " : "GetDefaultAudioEndpoint(mic) failed: ";
        else if (kCaptureTexts.count(b)) text = kCaptureTexts.at(b);
        if (text.empty()) {
          // A failed GetBuffer is not reported, nor is a failed Stop at the end: the session delivers.
          EXPECT_TRUE(is_any(f, {"IAudioCaptureClient::GetBuffer", "IAudioClient::Stop"})) << f.label << ": no documented outcome for this call";
          EXPECT_TRUE(out->errors.empty()) << f.label << ": " << errors_text(*out);
          return;
        }
        // The session's first failure is its one error event.
        ASSERT_EQ(out->errors.size(), 1u) << f.label << ": " << errors_text(*out);
        EXPECT_EQ(out->errors[0].rfind(text, 0), 0u) << f.label << ": " << out->errors[0];
        EXPECT_TRUE(reports_fault(out->errors[0])) << f.label << ": " << out->errors[0];
      }});
}

template <class Event>
class DeliverySink final : public recorder::EventSink<Event> {
 public:
  explicit DeliverySink(std::shared_ptr<Delivery> d) : d_(std::move(d)) {}
  void emit(Event event) override {
    d_->note([&] {
      if constexpr (std::is_same_v<Event, recorder::RecorderErrorEvent>) d_->errors.push_back(event.message);
      if constexpr (std::is_same_v<Event, recorder::RecorderDataEvent>) ++d_->data;
      if constexpr (std::is_same_v<Event, recorder::RecorderStartEvent>) {
        ++d_->starts;
        d_->device = event.device;
      }
      if constexpr (std::is_same_v<Event, recorder::RecorderEndEvent>) ++d_->ends;
    });
  }

 private:
  std::shared_ptr<Delivery> d_;
};

TEST(ComFaults, Recording) {
  sweep<std::shared_ptr<Delivery>>({
      "recording", paced_endpoints,
      [](const Fault* f) {
        return on_thread([f] {
          auto d = std::make_shared<Delivery>();
          {
            recorder::Recorder r;
            r.start_listeners.push_back(std::make_shared<DeliverySink<recorder::RecorderStartEvent>>(d));
            r.data_listeners.push_back(std::make_shared<DeliverySink<recorder::RecorderDataEvent>>(d));
            r.end_listeners.push_back(std::make_shared<DeliverySink<recorder::RecorderEndEvent>>(d));
            r.error_listeners.push_back(std::make_shared<DeliverySink<recorder::RecorderErrorEvent>>(d));
            binding::Result<void> started = recorder::recorder_start(r);
            if (started.ok()) {
              d->wait_through(f, 5, made_by_ending);
            } else {
              d->thrown = started.error().message;
            }
            note_end_phase(f);
            recorder::recorder_end(r);
          }
          // The audio-stream library leaves the thread's apartment as it found it.
          EXPECT_EQ(winsim::current_apartment(), winsim::ThreadApartment{}) << (f ? f->label : "recording");
          return d;
        });
      },
      [](const auto& base, const auto& out, const Fault& f, const std::vector<std::string>& record) {
        std::lock_guard guard(out->lock);
        ASSERT_FALSE(base->thrown) << *base->thrown;
        ASSERT_TRUE(base->errors.empty()) << errors_text(*base);
        ASSERT_EQ(base->device, "Microphone");
        // The library's steps, each beginning with its own apartment entry: the default device,
        // its name, its default configuration, its supported configurations, and the stream
        // (built and started); then the stream's packets, and its stop when the recording ends.
        int step = -1;
        for (size_t i = 0; i <= f.index; ++i) step += record[i] == "CoInitializeEx";
        const bool packets = base_of(f.call).rfind("IAudioCaptureClient::", 0) == 0;
        const std::string backend = "A backend-specific error has occurred: ";
        if (is(f, "IAudioClient::Stop")) {
          EXPECT_FALSE(out->thrown) << f.label;
          EXPECT_TRUE(out->errors.empty()) << f.label << ": " << errors_text(*out);
        } else if (packets) {
          // A stream error: an "error" event; the recording goes on until it is ended.
          EXPECT_FALSE(out->thrown) << f.label;
          ASSERT_EQ(out->errors.size(), 1u) << f.label << ": " << errors_text(*out);
          EXPECT_EQ(out->errors[0].rfind(backend, 0), 0u) << f.label << ": " << out->errors[0];
          EXPECT_TRUE(reports_fault(out->errors[0])) << f.label << ": " << out->errors[0];
        } else if (step == 0) {
          EXPECT_EQ(out->thrown.value_or("started"), "No available input device") << f.label;
        } else if (step == 1 || step == 3) {
          // An unreadable name records from "default"; unreadable ranges fall back to the default
          // configuration.
          EXPECT_FALSE(out->thrown) << f.label << ": " << out->thrown.value_or("");
          EXPECT_TRUE(out->errors.empty()) << f.label << ": " << errors_text(*out);
          EXPECT_EQ(out->device, step == 1 ? "default" : "Microphone") << f.label;
          EXPECT_GE(out->data, 1u) << f.label;
        } else {
          ASSERT_TRUE(out->thrown) << f.label << ": a failure reported as success";
          EXPECT_EQ(out->thrown->rfind(backend, 0), 0u) << f.label << ": " << *out->thrown;
          EXPECT_TRUE(reports_fault(*out->thrown)) << f.label << ": " << *out->thrown;
          EXPECT_EQ(out->starts, 0u) << f.label;
        }
        EXPECT_EQ(out->ends, out->thrown ? 0u : 1u) << f.label;
      }});
}

}  // namespace
