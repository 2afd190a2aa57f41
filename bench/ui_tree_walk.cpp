// getTree2's job on a focused window of 50,000 children over winsim's UI Automation, for several
// maxNodes budgets: its cost follows the budget, not the number of children. Each run reports the
// walker's sibling steps per walk as a counter beside the time.
#include <benchmark/benchmark.h>

#include "windows/ui_auto/tree_jobs.h"
#include "windows/ui_auto/tree_walk.h"
#include "winsim/control.h"
#include "winsim/control_uia.h"

namespace {

void BM_GetTree2OnFiftyThousandChildren(benchmark::State& state) {
  winsim::reset();
  winsim::UiaElementSpec window;
  window.name = u"big";
  window.control_type = UIA_WindowControlTypeId;
  const winsim::UiaNodeId big = winsim::uia_add(winsim::kUiaRoot, window);
  winsim::uia_add_many(big, 50'000, u"child");
  winsim::uia_set_focus(big);

  ui_auto::TreeWalkLimits limits;
  limits.max_nodes = static_cast<uint64_t>(state.range(0));
  limits.timeout = std::chrono::hours(1);
  const uint64_t steps_before = winsim::call_count("IUIAutomationTreeWalker::GetNextSiblingElement");
  size_t records = 0;
  for (auto _ : state) {
    ui_auto::TreeNodeList list = ui_auto::get_tree2_job(limits);
    records = list ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  const uint64_t steps = winsim::call_count("IUIAutomationTreeWalker::GetNextSiblingElement") - steps_before;
  state.counters["records"] = static_cast<double>(records);
  state.counters["sibling_steps_per_walk"] =
      static_cast<double>(steps) / static_cast<double>(state.iterations());
  winsim::reset();
}
BENCHMARK(BM_GetTree2OnFiftyThousandChildren)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
