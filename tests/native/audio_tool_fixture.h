// Shared by the audio device tool's tests: scripted endpoints, a line recorder, and the check that
// a piece of work left no COM object, memory block or apartment behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "windows/audio_tool/mute.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"

namespace audio_test {

// The three name properties of an endpoint, each absent unless given.
struct Names {
  Names(std::optional<std::u16string> f = std::nullopt, std::optional<std::u16string> i = std::nullopt,
        std::optional<std::u16string> e = std::nullopt)
      : friendly(std::move(f)), interface(std::move(i)), endpoint(std::move(e)) {}
  std::optional<std::u16string> friendly, interface, endpoint;
};

inline winsim::EndpointSpec endpoint(std::u16string id, EDataFlow flow, Names names = {}, bool muted = false) {
  winsim::EndpointSpec spec;
  spec.id = std::move(id);
  spec.flow = flow;
  spec.friendly_name = std::move(names.friendly);
  spec.interface_name = std::move(names.interface);
  spec.endpoint_name = std::move(names.endpoint);
  spec.muted = muted;
  return spec;
}

struct Lines {
  std::vector<std::string> lines;
  audio_tool::LineSink sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

class AudioToolTest : public ::testing::Test {
 public:
  void SetUp() override {
    winsim::reset();
    audio_tool::clear_mute_restore_list();
  }
  void TearDown() override {
    winsim::reset();
    audio_tool::clear_mute_restore_list();
  }
  // What must hold after every case: no COM object, PROPVARIANT, BSTR or task-memory block is alive
  // and no thread is left in an apartment.
  static void expect_clean(const std::string& label) {
    EXPECT_EQ(winsim::live_com_resources(), (std::map<std::string, int64_t>{})) << label;
    EXPECT_TRUE(winsim::apartments().empty()) << label;
  }
  // Runs `work` on a fresh thread, as a blocking-pool job runs, inside an apartment guard.
  template <class F>
  static auto on_guarded_thread(F work) {
    std::optional<decltype(work())> result;
    std::thread([&] {
      auto guard = platform::ComApartmentGuard::enter();
      ASSERT_TRUE(guard.ok());
      result.emplace(work());
    }).join();
    return std::move(*result);
  }
};

}  // namespace audio_test
