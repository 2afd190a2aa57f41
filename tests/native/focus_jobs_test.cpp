// getFocusWindow and getFocusTextContext jobs over winsim's UI Automation and process table. After
// every case no UI Automation object, BSTR, SAFEARRAY or process handle may be left alive.
#include "windows/ui_auto/focus_jobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "platform/uia.h"
#include "windows/ui_auto/focus_text_context.h"
#include "windows/ui_auto/ui_values.h"
#include "winsim/control.h"
#include "winsim/control_process.h"
#include "winsim/control_uia.h"
#include "uia_job_fixture.h"

namespace {

using winsim::UiaElementSpec;
using winsim::UiaNodeId;

constexpr int kEditorPid = 5120;

UiaElementSpec spec(std::u16string name, CONTROLTYPEID type = UIA_PaneControlTypeId, int pid = kEditorPid) {
  UiaElementSpec s;
  s.name = std::move(name);
  s.control_type = type;
  s.process_id = pid;
  return s;
}

UiaElementSpec with_value(UiaElementSpec s, std::u16string value) {
  s.value = std::move(value);
  return s;
}

class FocusJobsTest : public UiaJobFixture {
 protected:
  void SetUp() override {
    UiaJobFixture::SetUp();
    winsim::set_process({kEditorPid, u"\\Device\\HarddiskVolume2\\Program Files\\Editor\\editor.exe", 0, u"editor.exe"});
    window = winsim::uia_add(winsim::kUiaRoot, spec(u"Editor", UIA_WindowControlTypeId));
  }
  void TearDown() override {
    EXPECT_EQ(winsim::open_process_handles(), 0);
    UiaJobFixture::TearDown();
  }
  std::optional<std::string> context(ui_auto::FocusTextContextOptions options = {}) {
    return on_pool_thread([&] { return ui_auto::get_focus_text_context_job(options); });
  }
  static ui_auto::FocusTextContextOptions greedy() {
    ui_auto::FocusTextContextOptions o;
    o.greedy = true;
    return o;
  }

  UiaNodeId window = 0;
};

// ---- getFocusWindow ----------------------------------------------------------------------------------

TEST_F(FocusJobsTest, TheFocusedProcessIsNamedByItsImagePath) {
  winsim::uia_set_focus(winsim::uia_add(window, spec(u"Text area", UIA_EditControlTypeId)));
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), "editor.exe");
  EXPECT_EQ(err, "");
  EXPECT_EQ(winsim::call_count("CreateToolhelp32Snapshot"), 0u);
}

TEST_F(FocusJobsTest, TheFocusWindowFallbacks) {
  const UiaNodeId edit = winsim::uia_add(window, spec(u"Text area", UIA_EditControlTypeId));
  winsim::uia_set_focus(edit);

  winsim::set_process({kEditorPid, u"\\Device\\X\\editor.exe", static_cast<uint32_t>(STATUS_ACCESS_DENIED), u"Listed.exe"});
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), "Listed.exe") << "refused: the list's name";
  winsim::remove_process(kEditorPid);
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), "") << "gone";

  winsim::inject_com_failure(winsim::scoped_call("IUIAutomationElement::get_CurrentProcessId", winsim::uia_scope(edit)),
                             E_FAIL);
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), std::nullopt) << "no process id";
  winsim::uia_set_focus(std::nullopt);
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), std::nullopt) << "no focused element";
  EXPECT_EQ(err, "");

  winsim::set_system_message(0x80040154u, std::nullopt);
  winsim::set_com_class("CUIAutomation", winsim::ClassRegistration::NotRegistered);
  EXPECT_EQ(on_pool_thread(ui_auto::get_focus_window_job), std::nullopt);
  EXPECT_EQ(err, "Failed to create UIAutomation: Error { code: -2147221164, message: \"\" }\n");
}

// ---- getFocusTextContext -------------------------------------------------------------------------------

TEST_F(FocusJobsTest, TheFocusTextWithDefaultsAndFlags) {
  auto focus_spec = with_value(spec(u" Search ", UIA_EditControlTypeId), u"hello");
  focus_spec.help_text = u"Type to find";
  const UiaNodeId focus = winsim::uia_add(window, focus_spec);
  winsim::uia_add(window, spec(u"Elsewhere", UIA_TextControlTypeId));
  winsim::uia_set_focus(focus);
  EXPECT_EQ(context(ui_auto::default_focus_text_context_options()), "hello | Search");
  EXPECT_EQ(context(), "hello | Search") << "absent fields take their defaults";
  ui_auto::FocusTextContextOptions o;
  o.include_value = false;
  o.include_help_text = true;
  o.separator = "/";
  EXPECT_EQ(context(o), "Search/Type to find");
  o.include_name = o.include_help_text = false;
  EXPECT_EQ(context(o), std::nullopt);
  o = {};
  o.max_chars = 0;
  EXPECT_EQ(context(o), std::nullopt);
  EXPECT_EQ(err, "");

  winsim::inject_com_failure(winsim::scoped_call("IUIAutomationElement::get_CurrentName", winsim::uia_scope(focus)), E_FAIL);
  EXPECT_EQ(context(), "hello") << "a failed read leaves its part out";
  winsim::uia_set_focus(std::nullopt);
  EXPECT_EQ(context(), std::nullopt);
}

TEST_F(FocusJobsTest, GreedyTextsComeRankedFromTheFocusWindowOnly) {
  const UiaNodeId other = winsim::uia_add(winsim::kUiaRoot, spec(u"Other app", UIA_WindowControlTypeId, 77));
  winsim::uia_add(other, spec(u"Secret document", UIA_DocumentControlTypeId, 77));
  const UiaNodeId group = winsim::uia_add(window, spec(u"", UIA_GroupControlTypeId));
  const UiaNodeId focus = winsim::uia_add(group, with_value(spec(u"Find", UIA_EditControlTypeId), u"needle"));
  winsim::uia_add(group, spec(u"item", UIA_ListItemControlTypeId));
  winsim::uia_add(window, spec(u"OK", UIA_ButtonControlTypeId));
  winsim::uia_add(window, spec(u"status", UIA_TextControlTypeId));
  winsim::uia_add(window, spec(u"the document", UIA_DocumentControlTypeId));
  winsim::uia_set_focus(focus);
  EXPECT_EQ(context(greedy()), "needle | Find | the document | status | item | Editor | OK");

  // A focus in a top-level pane (no Window above it) reads that pane's subtree, never the desktop's.
  const UiaNodeId pane = winsim::uia_add(winsim::kUiaRoot, spec(u"Floating", UIA_PaneControlTypeId));
  const UiaNodeId inner = winsim::uia_add(pane, spec(u"Inner", UIA_EditControlTypeId));
  winsim::uia_set_focus(inner);
  EXPECT_EQ(context(greedy()), "Inner | Floating");

  winsim::uia_set_focus(focus);
  winsim::inject_com_failure("IUIAutomation::get_ControlViewWalker", E_FAIL);
  EXPECT_EQ(context(greedy()), std::nullopt) << "no walker: null, although the focus gave text";
}

TEST_F(FocusJobsTest, AnOutOfRangeControlTypeFaultsTheJob) {
  const UiaNodeId focus = winsim::uia_add(window, spec(u"Find", UIA_EditControlTypeId));
  winsim::uia_add(window, spec(u"Odd", 50041));
  winsim::uia_set_focus(focus);
  EXPECT_EQ(context(), "Find") << "the focus text alone reads no control type";
  EXPECT_THROW(context(greedy()), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(err, "");
}

TEST_F(FocusJobsTest, TheFocusNeighboursInAWideListACycleAndTheTimeBudget) {
  // The clock stands still until calls are given a cost: the walk's time budget cannot run out on a
  // slow machine in the first two cases.
  winsim::use_virtual_clock(true);
  const UiaNodeId list = winsim::uia_add(window, spec(u"", 50008 /* List */));
  const UiaNodeId first = winsim::uia_add_many(list, 200000, u"row ");
  winsim::uia_set_focus(first + 199999);
  auto o = greedy();
  o.greedy_max_nodes = 5;
  EXPECT_EQ(context(o), "row 199999 | row 199998 | row 199997 | Editor");
  EXPECT_LE(winsim::call_count("IUIAutomationTreeWalker::GetPreviousSiblingElement"), 5u);
  EXPECT_EQ(winsim::call_count("IUIAutomationTreeWalker::GetNextSiblingElement"), 0u);

  // A sibling chain that comes back ends there, however many reads the budget has left.
  winsim::reset();
  winsim::use_virtual_clock(true);
  const UiaNodeId w = winsim::uia_add(winsim::kUiaRoot, spec(u"", UIA_WindowControlTypeId));
  const UiaNodeId a = winsim::uia_add(w, spec(u"a", UIA_TextControlTypeId));
  winsim::uia_add(w, spec(u"b", UIA_TextControlTypeId));
  const UiaNodeId c = winsim::uia_add(w, spec(u"c", UIA_TextControlTypeId));
  winsim::uia_set_previous_sibling(a, c);
  winsim::uia_set_focus(a);
  o.greedy_max_nodes = UINT32_MAX;
  EXPECT_EQ(context(o), "a | c | b");

  // With every call costing 1 ms of the virtual clock, the walk's time budget ends the expansion.
  winsim::reset();
  const UiaNodeId sw = winsim::uia_add(winsim::kUiaRoot, spec(u"", UIA_WindowControlTypeId));
  const UiaNodeId sf = winsim::uia_add(sw, spec(u"focus", UIA_EditControlTypeId));
  winsim::uia_add_many(sw, 9000, u"p");
  winsim::uia_set_focus(sf);
  winsim::use_virtual_clock(true);
  winsim::uia_set_call_cost_ms(1);
  o.greedy_max_nodes = 100000;
  EXPECT_EQ(context(o), "focus");
  EXPECT_LT(winsim::call_count("IUIAutomationTreeWalker::GetPreviousSiblingElement"), ui_auto::kGreedyWalkTimeoutMs);
}

// edit, pane, edit, pane, ...: the pane's parent is the focused edit.
void focus_in_a_loop(UiaNodeId window) {
  const UiaNodeId pane = winsim::uia_add(window, spec(u"pane"));
  const UiaNodeId edit = winsim::uia_add(pane, spec(u"edit", UIA_EditControlTypeId));
  winsim::uia_set_parent(pane, edit);
  winsim::uia_set_focus(edit);
}

// focus, c, b, a, c, b, a, ...: a's parent is c.
void loop_above_the_focus(UiaNodeId window) {
  const UiaNodeId a = winsim::uia_add(window, spec(u"a"));
  const UiaNodeId b = winsim::uia_add(a, spec(u"b", UIA_GroupControlTypeId));
  const UiaNodeId c = winsim::uia_add(b, spec(u"c"));
  winsim::uia_set_focus(winsim::uia_add(c, spec(u"focus", UIA_EditControlTypeId)));
  winsim::uia_set_parent(a, c);
}

TEST_F(FocusJobsTest, AParentChainThatLoopsEndsTheClimbWhereTheStepsWouldEnd) {
  // The walk root is the element the climb stands on after greedyMaxAncestors parent steps, and a
  // climb of 4294967295 steps reads only a few parents.
  const struct {
    void (*build)(UiaNodeId window);
    uint32_t max_ancestors;
    std::string text;
    uint64_t parent_reads;  // 0: no more than max_ancestors
  } cases[] = {
      {focus_in_a_loop, UINT32_MAX, "edit | pane", 3},  // on the pane
      {focus_in_a_loop, 6, "edit", 0},                  // on the edit
      {loop_above_the_focus, UINT32_MAX, "focus | b | a | c", 6},  // on a
      {loop_above_the_focus, 5, "focus | b | c", 0},               // on b
      {loop_above_the_focus, 6, "focus | b | a | c", 0},
      {loop_above_the_focus, 7, "focus | c", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", greedyMaxAncestors " << c.max_ancestors);
    winsim::reset();
    c.build(winsim::uia_add(winsim::kUiaRoot, spec(u"Editor", UIA_WindowControlTypeId)));
    auto o = greedy();
    o.greedy_max_ancestors = c.max_ancestors;
    EXPECT_EQ(context(o), c.text);
    const uint64_t reads = winsim::call_count("IUIAutomationTreeWalker::GetParentElement");
    if (c.parent_reads != 0) {
      EXPECT_EQ(reads, c.parent_reads);
    } else {
      EXPECT_LE(reads, c.max_ancestors);
    }
  }

  // A chain whose identifiers never repeat, deeper than the time budget lets the climb go (each call
  // costs 1 ms of the virtual clock): the budget ends the climb, and the walk has no time left.
  winsim::reset();
  UiaNodeId deepest = winsim::uia_add(winsim::kUiaRoot, spec(u"Editor", UIA_WindowControlTypeId));
  for (int i = 0; i < 5000; ++i) deepest = winsim::uia_add(deepest, spec(u""));
  winsim::uia_set_focus(winsim::uia_add(deepest, spec(u"focus", UIA_EditControlTypeId)));
  winsim::use_virtual_clock(true);
  winsim::uia_set_call_cost_ms(1);
  auto o = greedy();
  o.greedy_max_ancestors = UINT32_MAX;
  EXPECT_EQ(context(o), "focus");
  EXPECT_LT(winsim::call_count("IUIAutomationTreeWalker::GetParentElement"), ui_auto::kGreedyWalkTimeoutMs);
}

}  // namespace
