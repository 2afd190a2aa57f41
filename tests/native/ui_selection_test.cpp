// The Text pattern search, getSelection's UI Automation job and isEditBoxFocused2's job over
// winsim's UI Automation. After every case no UI Automation object, BSTR or SAFEARRAY is left alive.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/uia.h"
#include "windows/ui_auto/element_access.h"
#include "windows/ui_auto/selection_jobs.h"
#include "winsim/control.h"
#include "winsim/control_uia.h"
#include "uia_job_fixture.h"

namespace {

using ui_auto::TextSearchOptions;
using winsim::UiaElementSpec;
using winsim::UiaNodeId;

constexpr bool kPattern = true;

// An element named `name`; with a Text pattern whose document text is its name.
UiaNodeId add(UiaNodeId parent, const std::u16string& name, bool pattern = false,
              CONTROLTYPEID type = UIA_PaneControlTypeId, std::vector<std::u16string> selection = {}) {
  UiaElementSpec s;
  s.name = name;
  s.control_type = type;
  if (pattern) s.text = winsim::UiaText{name, {}, std::move(selection)};
  return winsim::uia_add(parent, std::move(s));
}

TextSearchOptions budgets(std::optional<uint32_t> timeout_ms, std::optional<uint32_t> max_nodes) {
  return TextSearchOptions{timeout_ms, max_nodes};
}

class UiSelectionTest : public UiaJobFixture {
 protected:
  void SetUp() override {
    UiaJobFixture::SetUp();
    window = add(winsim::kUiaRoot, u"Main window", false, UIA_WindowControlTypeId);
  }


  // The document text of the pattern the search finds from `start` (the element's name), or "none".
  std::string found_from(UiaNodeId start, const std::optional<TextSearchOptions>& options) {
    winsim::uia_set_focus(start);
    return on_pool_thread([&]() -> std::string {
      auto automation = ui_auto::UiAutomation::create();
      if (!automation) return "no automation";
      auto focused = automation->focused_element();
      if (!focused) return "no focus";
      std::optional<ui_auto::TextPattern> pattern = ui_auto::find_text_pattern(*automation, focused->get(), options);
      if (!pattern) return "none";
      auto range = ui_auto::text_pattern_document_range(pattern->get());
      if (!range) return "no range";
      auto text = ui_auto::text_range_get_text(range->get(), -1);
      return text ? *text : "no text";
    });
  }

  UiaNodeId window = 0;
};

// ---- find_text_pattern -------------------------------------------------------------------------

TEST_F(UiSelectionTest, TextPatternSearchTable) {
  struct Case {
    const char* label;
    // Builds the tree below the window and gives the start element.
    std::function<UiaNodeId(UiaNodeId window)> build;
    std::optional<TextSearchOptions> options;
    std::string found;
  };
  // start > A(T) > B(T): B is examined second and gives its parent A's pattern.
  auto nested = [](UiaNodeId w) {
    const UiaNodeId start = add(w, u"start");
    add(add(start, u"A", kPattern), u"B", kPattern);
    return start;
  };
  const Case cases[] = {
      {"the start element's own pattern, budgets 0",
       [](UiaNodeId w) {
         const UiaNodeId start = add(w, u"start", kPattern);
         add(add(start, u"A", kPattern), u"B", kPattern);
         return start;
       },
       budgets(0, 0), "start"},
      {"a pattern under a parent with one gives the parent's", nested, std::nullopt, "A"},
      {"maxNodes 0: no descendant is examined", nested, budgets(std::nullopt, 0), "none"},
      {"maxNodes 1: A alone, whose parent has none", nested, budgets(std::nullopt, 1), "none"},
      {"maxNodes 2 reaches B", nested, budgets(std::nullopt, 2), "A"},
      {"timeoutMs 0 on a clock that stands still goes on", nested, budgets(0, std::nullopt), "A"},
      {"a pattern under a parent without one is not used; its children are searched",
       [](UiaNodeId w) {
         const UiaNodeId start = add(w, u"start");
         add(add(add(start, u"A"), u"B", kPattern), u"C", kPattern);
         return start;
       },
       std::nullopt, "B"},
      {"a pattern under a parent without one, and no child with one",
       [](UiaNodeId w) {
         const UiaNodeId start = add(w, u"start");
         add(add(start, u"A"), u"B", kPattern);
         return start;
       },
       std::nullopt, "none"},
      {"only the first child's subtree is searched",
       [](UiaNodeId w) {
         const UiaNodeId start = add(w, u"start");
         add(start, u"first");
         add(add(start, u"second", kPattern), u"B", kPattern);
         return start;
       },
       std::nullopt, "none"},
      {"children are examined from the last to the first",
       [](UiaNodeId w) {
         const UiaNodeId start = add(w, u"start");
         const UiaNodeId a = add(start, u"A");
         add(add(a, u"X", kPattern), u"X1", kPattern);
         add(add(a, u"Y", kPattern), u"Y1", kPattern);
         return start;
       },
       std::nullopt, "Y"},
      {"no child at all", [](UiaNodeId w) { return add(w, u"start"); }, std::nullopt, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    winsim::reset();
    winsim::use_virtual_clock(true);  // stands still: no call costs time
    const UiaNodeId w = add(winsim::kUiaRoot, u"Main window", false, UIA_WindowControlTypeId);
    const UiaNodeId start = c.build(w);
    EXPECT_EQ(found_from(start, c.options), c.found);
    EXPECT_EQ(winsim::uia_live_resources(), 0);
    EXPECT_EQ(err, "");
  }
}

TEST_F(UiSelectionTest, TheTimeBudgetIsCheckedBeforeEachExaminedElementAndEachChild) {
  winsim::use_virtual_clock(true);
  winsim::uia_set_call_cost_ms(1);
  const UiaNodeId start = add(window, u"start");
  add(add(start, u"A", kPattern), u"B", kPattern);
  EXPECT_EQ(found_from(start, budgets(0, std::nullopt)), "none");
  EXPECT_EQ(found_from(start, budgets(1000, std::nullopt)), "A");
  // The start element's own pattern needs no clock.
  EXPECT_EQ(found_from(add(window, u"own", kPattern), budgets(0, 0)), "own");
}

TEST_F(UiSelectionTest, FailedReadsSteerTheSearch) {
  const UiaNodeId start = add(window, u"start");
  const UiaNodeId a = add(start, u"A", kPattern);
  const UiaNodeId b = add(a, u"B", kPattern);
  add(b, u"C", kPattern);
  // B's parent cannot be read: B counts as without a pattern, and its child C gives B's.
  winsim::inject_com_failure(winsim::scoped_call("IUIAutomationTreeWalker::GetParentElement", winsim::uia_scope(b)),
                             E_FAIL);
  EXPECT_EQ(found_from(start, std::nullopt), "B");
  // B's pattern request fails: the same.
  winsim::inject_com_failure(winsim::scoped_call("IUIAutomationElement::GetCurrentPattern", winsim::uia_scope(b)),
                             E_FAIL);
  EXPECT_EQ(found_from(start, std::nullopt), "B");
  // No walker, or no first child of the start element: nothing.
  winsim::inject_com_failure("IUIAutomation::get_ControlViewWalker", E_FAIL);
  EXPECT_EQ(found_from(start, std::nullopt), "none");
  winsim::inject_com_failure(
      winsim::scoped_call("IUIAutomationTreeWalker::GetFirstChildElement", winsim::uia_scope(start)), E_FAIL);
  EXPECT_EQ(found_from(start, std::nullopt), "none");
}

TEST_F(UiSelectionTest, APatternBehindTwoHundredThousandSiblingsIsFoundLastChildFirst) {
  winsim::use_virtual_clock(true);
  const UiaNodeId start = add(window, u"start");
  const UiaNodeId a = add(start, u"A");
  winsim::uia_add_many(a, 199999, u"row ");
  add(add(a, u"P", kPattern), u"Q", kPattern);  // the last child: examined right after A
  EXPECT_EQ(found_from(start, std::nullopt), "P");
  EXPECT_LE(winsim::call_count("IUIAutomationTreeWalker::GetPreviousSiblingElement"), ui_auto::kDefaultSearchMaxNodes);
}

TEST_F(UiSelectionTest, ASiblingChainThatComesBackEndsWithinUnboundedBudgets) {
  winsim::use_virtual_clock(true);
  const UiaNodeId start = add(window, u"start");
  const UiaNodeId a = add(start, u"A");
  const UiaNodeId x = add(a, u"X");
  const UiaNodeId y = add(a, u"Y");
  winsim::uia_set_previous_sibling(x, y);  // Y, X, Y, X, ...
  EXPECT_EQ(found_from(start, budgets(UINT32_MAX, UINT32_MAX)), "none");
}

// ---- getSelection's job ------------------------------------------------------------------------

TEST_F(UiSelectionTest, TheSelectionIsEachRangeTrimmedAndTheNonBlankOnesJoined) {
  struct Case {
    const char* label;
    std::vector<std::u16string> ranges;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"a word with blanks around it", {u"  hello  "}, "hello"},
      {"a letter, blanks, a letter", {u"a", u" \t ", u"b"}, "a\nb"},
      {"Unicode blanks are trimmed", {u"\u00a0\u2003word\u3000"}, "word"},
      {"only blanks", {u"   "}, std::nullopt},
      {"no range", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    winsim::reset();
    const UiaNodeId w = add(winsim::kUiaRoot, u"Main window", false, UIA_WindowControlTypeId);
    winsim::uia_set_focus(add(w, u"edit", kPattern, UIA_EditControlTypeId, c.ranges));
    EXPECT_EQ(on_pool_thread([] { return ui_auto::get_selection_job(std::nullopt); }), c.text);
    EXPECT_EQ(winsim::uia_live_resources(), 0);
  }
}

TEST_F(UiSelectionTest, TheSelectionJobGivesNoTextWhenAReadFails) {
  const UiaNodeId edit = add(window, u"edit", kPattern, UIA_EditControlTypeId, {u"one", u"two"});
  winsim::uia_set_focus(edit);
  auto job = [] { return ui_auto::get_selection_job(std::nullopt); };
  // One range's text cannot be read: it is skipped.
  winsim::inject_com_failure("IUIAutomationTextRange::GetText", E_FAIL);
  EXPECT_EQ(on_pool_thread(job), "two");
  for (const char* call : {"IUIAutomationTextPattern::GetSelection", "IUIAutomationTextRangeArray::GetElement",
                           "IUIAutomationTextRangeArray::get_Length", "IUIAutomation::GetFocusedElement"}) {
    SCOPED_TRACE(call);
    winsim::inject_com_failure(call, E_FAIL);
    EXPECT_EQ(on_pool_thread(job), std::nullopt);
    EXPECT_EQ(winsim::uia_live_resources(), 0);
  }
  winsim::uia_set_focus(std::nullopt);
  EXPECT_EQ(on_pool_thread(job), std::nullopt);
  winsim::set_system_message(0x80040154u, std::nullopt);
  winsim::set_com_class("CUIAutomation", winsim::ClassRegistration::NotRegistered);
  EXPECT_EQ(on_pool_thread(job), std::nullopt);
  EXPECT_EQ(err, "Failed to create UIAutomation: Error { code: -2147221164, message: \"\" }\n");
}

TEST_F(UiSelectionTest, TheSelectionIsReadFromThePatternTheSearchFinds) {
  // The focused group has no pattern; its first child's pattern is found through the grandchild.
  const UiaNodeId group = add(window, u"group", false, UIA_GroupControlTypeId);
  const UiaNodeId doc = add(group, u"doc", kPattern, UIA_DocumentControlTypeId, {u" picked "});
  add(doc, u"run", kPattern, UIA_TextControlTypeId, {u"not this"});
  winsim::uia_set_focus(group);
  EXPECT_EQ(on_pool_thread([] { return ui_auto::get_selection_job(std::nullopt); }), "picked");
}

// ---- isEditBoxFocused2 -------------------------------------------------------------------------

TEST_F(UiSelectionTest, EditBoxFocused2Table) {
  struct Case {
    const char* label;
    std::function<UiaNodeId(UiaNodeId window)> build;
    std::optional<TextSearchOptions> options;
    bool edit;
  };
  auto typed = [](CONTROLTYPEID type) {
    return [type](UiaNodeId w) { return add(w, u"focus", false, type); };
  };
  auto pane_with_text_below = [](UiaNodeId w) {
    const UiaNodeId focus = add(w, u"focus");
    add(add(focus, u"A", kPattern), u"B", kPattern);
    return focus;
  };
  const Case cases[] = {
      {"Edit, budgets 0", typed(UIA_EditControlTypeId), budgets(0, 0), true},
      {"ComboBox", typed(UIA_ComboBoxControlTypeId), budgets(0, 0), true},
      {"Text", typed(UIA_TextControlTypeId), budgets(0, 0), true},
      {"Document", typed(UIA_DocumentControlTypeId), budgets(0, 0), true},
      {"a Window, whatever is below it",
       [](UiaNodeId w) {
         const UiaNodeId focus = add(w, u"focus", kPattern, UIA_WindowControlTypeId);
         add(add(focus, u"A", kPattern), u"B", kPattern);
         return focus;
       },
       std::nullopt, false},
      {"a pane with its own pattern, maxNodes 0", [](UiaNodeId w) { return add(w, u"focus", kPattern); },
       budgets(std::nullopt, 0), true},
      {"a pane without one, maxNodes 0", typed(UIA_PaneControlTypeId), budgets(std::nullopt, 0), false},
      {"a pattern found below", pane_with_text_below, std::nullopt, true},
      {"the same beyond maxNodes", pane_with_text_below, budgets(std::nullopt, 1), false},
      {"a pattern only under the second child",
       [](UiaNodeId w) {
         const UiaNodeId focus = add(w, u"focus");
         add(focus, u"first");
         add(add(focus, u"second", kPattern), u"B", kPattern);
         return focus;
       },
       std::nullopt, false},
      {"a pattern under a parent without one, no child with one",
       [](UiaNodeId w) {
         const UiaNodeId focus = add(w, u"focus");
         add(add(focus, u"A"), u"B", kPattern);
         return focus;
       },
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    winsim::reset();
    const UiaNodeId w = add(winsim::kUiaRoot, u"Main window", false, UIA_WindowControlTypeId);
    winsim::uia_set_focus(c.build(w));
    const auto options = c.options;
    EXPECT_EQ(on_pool_thread([&] { return ui_auto::is_edit_box_focused2_job(options); }), c.edit);
    EXPECT_EQ(err, "");  // no line about the control type
    EXPECT_EQ(winsim::uia_live_resources(), 0);
  }
}

TEST_F(UiSelectionTest, EditBoxFocused2ReadsTheTypeTwiceAndFaultsOutsideTheRange) {
  const UiaNodeId focus = add(window, u"focus", kPattern);
  winsim::uia_set_focus(focus);
  auto job = [] { return ui_auto::is_edit_box_focused2_job(std::nullopt); };
  // Both reads fail: the search decides (the focus has a pattern of its own).
  winsim::inject_com_failure("IUIAutomationElement::get_CurrentControlType", E_FAIL, std::nullopt, 2);
  EXPECT_TRUE(on_pool_thread(job));
  EXPECT_EQ(winsim::call_count("IUIAutomationElement::get_CurrentControlType"), 2u);
  UiaElementSpec odd = winsim::uia_spec(focus);
  odd.control_type = 50041;
  winsim::uia_update(focus, odd);
  EXPECT_THROW(on_pool_thread(job), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(winsim::uia_live_resources(), 0);
  winsim::set_com_class("CUIAutomation", winsim::ClassRegistration::NullObject);
  EXPECT_FALSE(on_pool_thread(job));
  EXPECT_EQ(err, "Failed to create UIAutomation: Error { code: 0, message: \"\" }\n");
}

}  // namespace
