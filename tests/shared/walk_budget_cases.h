// The node and time budgets of getTree2's bounded walk as one table, over the window
//   W: A (A1 (A1a), A2), B (B1)      every element a plain pane with a runtime identifier of its own
// shared by the walk over a fake element tree (tree_walk), the job over winsim's UI Automation and,
// through the test addon, getTree2 from JavaScript. Each layer charges `cost_ms` to its clock for
// every call the walk makes to the element source (one UI Automation method call each), so the same
// budget stops each layer at the same element.
//
// What the calls cost, with the walk clock starting before W's children are collected: collecting
// the children of an element with k children takes 1 + 3k calls (the first child, then a next
// sibling, control type and runtime identifier for each), reading one pane 4 (control type, Text
// pattern, Value pattern, name). At 10 ms a call, depth-first: W's children are collected by 70 ms,
// A is read by 110, A's children collected by 180, A1 read by 220, A1's child collected by 260, A1a
// read by 300 and its (missing) children asked for by 310. A visit starts only while the elapsed time
// is below the budget, and an element is expanded only if it still is after its read. A child
// collection that starts in time keeps its first child even when that spends the budget: with a
// 0 ms budget the window's first child is kept by 30.
#pragma once

#include <cstdint>

namespace walk_budget {

struct Case {
  const char* label;
  uint32_t max_nodes;
  bool breadth_first;
  uint32_t timeout_ms;
  uint32_t cost_ms;     // per call; 0: the clock stands still
  const char* names;    // the records as "name@depth", separated by blanks
  uint32_t ends_at_ms;  // what the walk's calls have cost when it returns (checked over the fake tree)
};

inline constexpr Case kCases[] = {
    {"depth-first, all", 1000, false, 2000, 0, "A@0 A1@1 A1a@2 A2@1 B@0 B1@1", 0},
    {"breadth-first, all", 1000, true, 2000, 0, "A@0 B@0 A1@1 A2@1 B1@1 A1a@2", 0},
    {"depth-first, 4 records", 4, false, 2000, 0, "A@0 A1@1 A1a@2 A2@1", 0},
    {"breadth-first, 4 records", 4, true, 2000, 0, "A@0 B@0 A1@1 A2@1", 0},
    {"depth-first, no record", 0, false, 2000, 0, "", 0},
    {"breadth-first, no record", 0, true, 2000, 0, "", 0},
    {"depth-first, 1 record", 1, false, 2000, 0, "A@0", 0},
    {"breadth-first, 1 record", 1, true, 2000, 0, "A@0", 0},
    {"a 0 ms budget on a clock that stands still", 1000, false, 0, 0, "", 0},
    {"a 0 ms budget", 1000, false, 0, 10, "", 30},
    {"a 100 ms budget: A read by 110, not expanded", 1000, false, 100, 10, "A@0", 110},
    {"a 200 ms budget: A1 read by 220, not expanded", 1000, false, 200, 10, "A@0 A1@1", 220},
    {"a 310 ms budget: spent just as A2's visit would start", 1000, false, 310, 10, "A@0 A1@1 A1a@2", 310},
};

}  // namespace walk_budget
