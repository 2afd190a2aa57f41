// The keyboard procedure from entry to verdict with 100 hotkeys configured, with and without a
// listener. Each call is timed on its own; the median and the 99th percentile per call are reported
// as counters (median_ns, p99_ns) beside Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/keyboard_proc.h"
#include "winsim/control.h"
#include "winsim/control_input.h"

namespace {

using namespace keyboard;

// Does what the JavaScript listener's emit does on the hook thread (one boxed payload handed over);
// the payload is dropped at once instead of being queued to JavaScript.
class BoxingSink : public EventSink<KeyboardHookEvent> {
 public:
  void emit(KeyboardHookEvent event) override {
    auto* boxed = new KeyboardHookEvent(std::move(event));
    benchmark::DoNotOptimize(boxed);
    delete boxed;
  }
};

std::vector<std::string> hundred_hotkeys() {
  std::vector<std::string> combos;
  const char* mods[] = {"LeftCtrl", "LeftCtrl+LeftShift", "LeftAlt", "RightCtrl"};
  for (const char* mod : mods)
    for (char c = 'A'; c <= 'Y'; ++c) combos.push_back(std::string(mod) + "+" + c);
  return combos;  // 4 x 25 = 100
}

void run(benchmark::State& bench, bool with_listener) {
  winsim::reset();
  EngineState& s = engine();
  apply_debug_mode(s, false);
  apply_hotkey_config(s, hundred_hotkeys());
  apply_ignored_key_config(s, {});
  clear_pressed_keys(s);
  s.keyboard_enabled = true;
  s.keyboard_listener = with_listener ? std::make_shared<BoxingSink>() : nullptr;

  // LeftShift is held (and reads down); typing Z, which is no hotkey, down and up.
  KBDLLHOOKSTRUCT shift{VK_LSHIFT, 0, 0, 0, 0};
  keyboard_procedure(s, HC_ACTION, WM_KEYDOWN, &shift);
  winsim::set_key_state(VK_LSHIFT, true);
  KBDLLHOOKSTRUCT z{'Z', 0, 0, 0, 0};

  std::vector<double> ns;
  ns.reserve(1 << 20);
  bool down = true;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    const LRESULT verdict = keyboard_procedure(s, HC_ACTION, down ? WM_KEYDOWN : WM_KEYUP, &z);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(verdict);
    if (ns.size() < ns.capacity()) ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    down = !down;
  }
  std::sort(ns.begin(), ns.end());
  if (!ns.empty()) {
    bench.counters["median_ns"] = ns[ns.size() / 2];
    bench.counters["p99_ns"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
  }
  s.keyboard_listener.reset();
  s.keyboard_enabled = false;
  winsim::reset();
}

void BM_KeyboardProcedure_NoListener(benchmark::State& state) { run(state, false); }
void BM_KeyboardProcedure_WithListener(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_KeyboardProcedure_NoListener);
BENCHMARK(BM_KeyboardProcedure_WithListener);

}  // namespace

BENCHMARK_MAIN();
