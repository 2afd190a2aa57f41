// getTree, getTree2 and isEditBoxFocused jobs and the element access layer over winsim's UI
// Automation. After every case no UI Automation object, BSTR or SAFEARRAY may be left alive.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../shared/walk_budget_cases.h"
#include "platform/uia.h"
#include "windows/ui_auto/element_access.h"
#include "windows/ui_auto/tree_jobs.h"
#include "windows/ui_auto/tree_walk.h"
#include "winsim/control.h"
#include "winsim/control_uia.h"
#include "uia_job_fixture.h"

namespace {

using ui_auto::TreeNode;
using winsim::UiaElementSpec;
using winsim::UiaNodeId;

UiaElementSpec spec(std::u16string name, CONTROLTYPEID type = UIA_PaneControlTypeId) {
  UiaElementSpec s;
  s.name = std::move(name);
  s.control_type = type;
  return s;
}

UiaElementSpec with_text(UiaElementSpec s, std::u16string document, std::vector<std::u16string> visible = {}) {
  s.text = winsim::UiaText{std::move(document), std::move(visible), {}};
  return s;
}

std::string names(const std::vector<TreeNode>& records) {
  std::string out;
  for (const TreeNode& r : records) {
    if (!out.empty()) out += ' ';
    out += r.name + "@" + std::to_string(r.depth);
  }
  return out;
}

ui_auto::TreeWalkLimits limits(uint64_t max_nodes, ui_auto::TraversalOrder order = ui_auto::TraversalOrder::DepthFirst) {
  ui_auto::TreeWalkLimits l;
  l.max_nodes = max_nodes;
  l.order = order;
  return l;
}

class UiAutomationTest : public UiaJobFixture {
 protected:
  void SetUp() override {
    UiaJobFixture::SetUp();
    window = winsim::uia_add(winsim::kUiaRoot, spec(u"Main window", UIA_WindowControlTypeId));
  }

  UiaNodeId window = 0;
};

// ---- creation and the failure line -------------------------------------------------------------

TEST_F(UiAutomationTest, EachJobResolvesItsFallbackAndWritesOneLineWhenAutomationCannotStart) {
  winsim::set_system_message(0x80040154u, std::nullopt);
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::string line;
  };
  const Case cases[] = {
      {"not registered", [] { winsim::set_com_class("CUIAutomation", winsim::ClassRegistration::NotRegistered); },
       "Failed to create UIAutomation: Error { code: -2147221164, message: \"\" }\n"},
      {"no object", [] { winsim::set_com_class("CUIAutomation", winsim::ClassRegistration::NullObject); },
       "Failed to create UIAutomation: Error { code: 0, message: \"\" }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_EQ(on_pool_thread(ui_auto::get_tree_job), std::nullopt);
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(on_pool_thread([] { return ui_auto::get_tree2_job(ui_auto::TreeWalkLimits{}); }), std::nullopt);
    EXPECT_EQ(err, c.line);
    EXPECT_FALSE(on_pool_thread(ui_auto::is_edit_box_focused_job));
    EXPECT_EQ(err, c.line);
  }
}

TEST_F(UiAutomationTest, AThreadInTheOtherApartmentCannotCreateIt) {
  winsim::set_system_message(0x80010106u, u"Cannot change thread mode after it is set.\r\n");
  const bool edit = on_pool_thread([] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool result = ui_auto::is_edit_box_focused_job();
    CoUninitialize();
    return result;
  });
  EXPECT_FALSE(edit);
  EXPECT_EQ(err,
            "Failed to create UIAutomation: Error { code: -2147417850, message: \"Cannot change thread mode after it "
            "is set.\" }\n");
}

TEST_F(UiAutomationTest, CreatingTwiceOnOneThreadSucceedsAndStaysInTheMultithreadedApartment) {
  std::thread([] {
    EXPECT_TRUE(ui_auto::UiAutomation::create().ok());
    auto automation = ui_auto::UiAutomation::create();
    ASSERT_TRUE(automation.ok());
    EXPECT_EQ(winsim::current_apartment().model, winsim::Apartment::MTA);
    auto root = automation->root_element();
    EXPECT_EQ(winsim::uia_live_resources(), 2);  // the automation object and the root element
    auto name = ui_auto::element_name(root->get());
    EXPECT_EQ(*name, "Desktop");
    EXPECT_EQ(winsim::uia_live_resources(), 2);  // the name's BSTR is freed
  }).join();
}

// ---- element access ----------------------------------------------------------------------------

TEST_F(UiAutomationTest, RuntimeIdentifierShapes) {
  struct Case {
    winsim::RuntimeIdShape shape;
    std::optional<std::vector<int32_t>> expected;
    std::string key;  // without a readable runtime identifier the key falls back to the name
  };
  const Case cases[] = {
      {winsim::RuntimeIdShape::I4, std::vector<int32_t>{42, 7, -3}, "rid:[42, 7, -3]"},
      {winsim::RuntimeIdShape::Int, std::vector<int32_t>{42, 7, -3}, "rid:[42, 7, -3]"},
      {winsim::RuntimeIdShape::Empty, std::vector<int32_t>{}, "rid:[]"},
      {winsim::RuntimeIdShape::Null, std::nullopt, "name:e"},
      {winsim::RuntimeIdShape::Bstr, std::nullopt, "name:e"},
      {winsim::RuntimeIdShape::TwoDims, std::nullopt, "name:e"},
  };
  for (const Case& c : cases) {
    UiaElementSpec s = spec(u"e");
    s.runtime_id = std::vector<int32_t>{42, 7, -3};
    s.runtime_id_shape = c.shape;
    const UiaNodeId id = winsim::uia_add(window, s);
    winsim::uia_set_focus(id);
    std::thread([&] {
      auto automation = ui_auto::UiAutomation::create();
      ASSERT_TRUE(automation.ok());
      auto focused = automation->focused_element();
      ASSERT_TRUE(focused.ok());
      auto runtime_id = ui_auto::element_runtime_id(focused->get());
      EXPECT_EQ(runtime_id.take(), c.expected) << static_cast<int>(c.shape);
      ui_auto::WalkerSource source(nullptr);
      EXPECT_EQ(ui_auto::element_identity_key(source, *focused), std::optional<std::string>(c.key))
          << static_cast<int>(c.shape);
    }).join();
  }
}

TEST_F(UiAutomationTest, TextsArriveAsUtf8AndGetTextCutsAsTheProviderDoes) {
  UiaElementSpec s = with_text(spec(std::u16string(u"a") + char16_t(0xD800) + u"b"), u"abcdef");
  const UiaNodeId id = winsim::uia_add(window, s);
  winsim::uia_set_focus(id);
  std::thread([&] {
    auto automation = ui_auto::UiAutomation::create();
    auto focused = automation->focused_element();
    EXPECT_EQ(*ui_auto::element_name(focused->get()), "a\xEF\xBF\xBD" "b");
    auto pattern = ui_auto::element_text_pattern(focused->get());
    ASSERT_TRUE(pattern.ok());
    auto range = ui_auto::text_pattern_document_range(pattern->get());
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(*ui_auto::text_range_get_text(range->get(), -1), "abcdef");
    EXPECT_EQ(*ui_auto::text_range_get_text(range->get(), 0), "");
    EXPECT_EQ(*ui_auto::text_range_get_text(range->get(), 4), "abcd");
    auto rejected = ui_auto::text_range_get_text(range->get(), -2);
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.failure().code, E_INVALIDARG);
    auto value = ui_auto::element_value_pattern(focused->get());  // none: S_OK with NULL
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.failure().code, 0);
  }).join();
}

// ---- getTree -----------------------------------------------------------------------------------

TEST_F(UiAutomationTest, GetTreeDumpsTheFocusedWindowUpTo1001Records) {
  for (int i = 0; i < 50; ++i) {
    const UiaNodeId pane = winsim::uia_add(window, spec(u"pane"));
    winsim::uia_add_many(pane, 99, u"item");
    if (i == 7) winsim::uia_set_focus(pane + 3);  // focus deep inside the window
  }
  const ui_auto::TreeNodeList list = on_pool_thread(ui_auto::get_tree_job);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), 1001u);
  EXPECT_EQ((*list)[0].name, "pane");
  EXPECT_EQ((*list)[1].name, "item0");
  EXPECT_EQ((*list)[1].depth, 1u);
  EXPECT_EQ(err, "");
  const auto threads = winsim::uia_threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.begin()->second, winsim::Apartment::MTA);
}

TEST_F(UiAutomationTest, GetTreeOfAWindowWithoutChildren) {
  winsim::uia_set_focus(window);
  EXPECT_EQ(on_pool_thread(ui_auto::get_tree_job), std::vector<TreeNode>());
  EXPECT_EQ(err, "get children from root error: Error { code: 0, message: \"\" }\n");
}

TEST_F(UiAutomationTest, GetTreeRows) {
  const UiaNodeId group = winsim::uia_add(window, spec(u"named group", UIA_GroupControlTypeId));
  winsim::uia_add(group, spec(u"in group"));
  const UiaNodeId doc = winsim::uia_add(
      window, with_text(spec(u" doc ", UIA_DocumentControlTypeId), u"  " + std::u16string(2500, u'd')));
  winsim::uia_add(doc, spec(u"hidden"));
  UiaElementSpec edit = with_text(spec(u"edit", UIA_EditControlTypeId), u" \t ");
  edit.value = u" typed ";
  const UiaNodeId e = winsim::uia_add(window, edit);
  winsim::uia_add(e, spec(u"under edit"));
  winsim::uia_set_focus(e);
  const ui_auto::TreeNodeList list = on_pool_thread(ui_auto::get_tree_job);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(names(*list), "@0 in group@1 doc@0 edit@0 under edit@1");
  EXPECT_EQ((*list)[0].text, "");
  EXPECT_EQ((*list)[2].text, std::string(1998, 'd'));
  EXPECT_EQ((*list)[3].text, "typed");
  EXPECT_EQ((*list)[4].text, "");
}

TEST_F(UiAutomationTest, GetTreeNullWithoutFocusOrWalker) {
  for (const char* call : {"IUIAutomation::GetFocusedElement", "IUIAutomation::GetRootElement",
                           "IUIAutomation::get_ControlViewWalker"}) {
    winsim::inject_com_failure(call, S_OK);  // succeeds without an object
    EXPECT_EQ(on_pool_thread(ui_auto::get_tree_job), std::nullopt) << call;
    winsim::inject_com_failure(call, E_FAIL);
    EXPECT_EQ(on_pool_thread([] { return ui_auto::get_tree2_job(ui_auto::TreeWalkLimits{}); }), std::nullopt) << call;
    EXPECT_EQ(err, "");
  }
}

TEST_F(UiAutomationTest, AParentChainThatLoopsSettlesTheFallback) {
  const UiaNodeId pane = winsim::uia_add(window, spec(u"pane"));
  const UiaNodeId edit = winsim::uia_add(pane, spec(u"edit", UIA_EditControlTypeId));
  winsim::uia_set_parent(pane, edit);  // edit, pane, edit, pane, ...
  winsim::uia_set_focus(edit);
  auto tree2 = [] { return ui_auto::get_tree2_job(ui_auto::TreeWalkLimits{}); };
  EXPECT_EQ(on_pool_thread(ui_auto::get_tree_job), std::nullopt);
  EXPECT_EQ(on_pool_thread(tree2), std::nullopt);
  EXPECT_EQ(err, "");

  // Without runtime identifiers no loop can be seen: getTree2's time budget (2 s, 1 ms a call here)
  // ends the climb once it is deeper than any window.
  for (UiaNodeId id : {pane, edit}) {
    UiaElementSpec s = winsim::uia_spec(id);
    s.runtime_id_shape = winsim::RuntimeIdShape::Null;
    winsim::uia_update(id, s);
  }
  winsim::use_virtual_clock(true);
  winsim::uia_set_call_cost_ms(1);
  EXPECT_EQ(on_pool_thread(tree2), std::nullopt);
  EXPECT_LT(winsim::call_count("IUIAutomationTreeWalker::GetParentElement"), 2 * ui_auto::kClimbStepsBeforeTimeBudget);
}

// ---- getTree2 ----------------------------------------------------------------------------------

class UiWalkTest : public UiAutomationTest {
 protected:
  void SetUp() override {
    UiAutomationTest::SetUp();
    a = winsim::uia_add(window, spec(u"A"));
    const UiaNodeId a1 = winsim::uia_add(a, spec(u"A1"));
    winsim::uia_add(a1, spec(u"A1a"));
    winsim::uia_add(a, spec(u"A2"));
    const UiaNodeId b = winsim::uia_add(window, spec(u"B"));
    winsim::uia_add(b, spec(u"B1"));
    winsim::uia_set_focus(a1);
  }
  std::vector<TreeNode> walk(const ui_auto::TreeWalkLimits& l) {
    ui_auto::TreeNodeList list = on_pool_thread([&] { return ui_auto::get_tree2_job(l); });
    EXPECT_TRUE(list.has_value());
    return list.value_or(std::vector<TreeNode>());
  }
  UiaNodeId a = 0;
};

// The shared budget table over winsim's UI Automation, whose every method call costs the case's
// time on the virtual clock.
TEST_F(UiWalkTest, OrdersAndNodeAndTimeBudgets) {
  winsim::use_virtual_clock(true);
  for (const walk_budget::Case& c : walk_budget::kCases) {
    winsim::uia_set_call_cost_ms(c.cost_ms);
    ui_auto::TreeWalkLimits l = limits(c.max_nodes, c.breadth_first ? ui_auto::TraversalOrder::BreadthFirst
                                                                     : ui_auto::TraversalOrder::DepthFirst);
    l.timeout = std::chrono::milliseconds(c.timeout_ms);
    EXPECT_EQ(names(walk(l)), c.names) << c.label;
    EXPECT_EQ(winsim::uia_live_resources(), 0) << c.label;
  }
}

TEST_F(UiWalkTest, ConcurrentJobsEachUseTheirOwnObjectsOnTheirOwnThread) {
  std::vector<std::thread> threads;
  std::vector<ui_auto::TreeNodeList> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      results[i] = i % 2 ? ui_auto::get_tree2_job(ui_auto::TreeWalkLimits{}) : ui_auto::get_tree_job();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const ui_auto::TreeNodeList& list : results) {
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(names(*list), "A@0 A1@1 A1a@2 A2@1 B@0 B1@1");
  }
  const auto used = winsim::uia_threads();
  EXPECT_EQ(used.size(), 4u);
  for (const auto& [thread, apartment] : used) EXPECT_EQ(apartment, winsim::Apartment::MTA) << thread;
}

TEST_F(UiWalkTest, DuplicatesTextPiecesAndLimits) {
  UiaElementSpec dup = spec(u"dup");
  dup.automation_id = u"same";
  dup.runtime_id_shape = winsim::RuntimeIdShape::Null;
  const UiaNodeId d1 = winsim::uia_add(window, dup);
  winsim::uia_add(d1, spec(u"under first"));
  dup.automation_id = u" same ";
  const UiaNodeId d2 = winsim::uia_add(window, dup);
  winsim::uia_add(d2, spec(u"under second"));
  UiaElementSpec doc = with_text(spec(u"doc", UIA_DocumentControlTypeId), u" same ", {u"same", u" other "});
  const UiaNodeId d = winsim::uia_add(window, doc);
  winsim::uia_add(d, spec(u"hidden"));

  std::vector<TreeNode> records = walk(limits(1000));
  EXPECT_EQ(names(records), "A@0 A1@1 A1a@2 A2@1 B@0 B1@1 dup@0 under first@1 doc@0");
  EXPECT_EQ(records.back().text, "same\nother");
  ui_auto::TreeWalkLimits l = limits(1000);
  l.max_text_len = -1;
  EXPECT_EQ(walk(l).back().text, "same\nother");
  l.max_text_len = 0;
  records = walk(l);
  EXPECT_EQ(records.back().name, "hidden");  // no text from the pattern: the document's children show
  EXPECT_EQ(records[records.size() - 2].text, "");
}

TEST_F(UiWalkTest, HundredThousandChildrenCostWhatTheBudgetAllows) {
  const UiaNodeId big = winsim::uia_add(winsim::kUiaRoot, spec(u"big", UIA_WindowControlTypeId));
  winsim::uia_add_many(big, 100'000, u"c");
  winsim::uia_set_focus(big);
  for (auto order : {ui_auto::TraversalOrder::DepthFirst, ui_auto::TraversalOrder::BreadthFirst}) {
    const uint64_t before = winsim::call_count("IUIAutomationTreeWalker::GetNextSiblingElement");
    const std::vector<TreeNode> records = walk(limits(50, order));
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records.front().name, "c0");
    EXPECT_EQ(records.back().name, "c49");
    EXPECT_LE(winsim::call_count("IUIAutomationTreeWalker::GetNextSiblingElement") - before, 50u);
  }
}

TEST_F(UiWalkTest, SiblingCyclesEndInBothWalks) {
  const UiaNodeId b = a + 4;
  winsim::uia_set_next_sibling(b, a);  // B's next sibling is A again
  EXPECT_EQ(names(walk(limits(1000))), "A@0 A1@1 A1a@2 A2@1 B@0 B1@1");
  const ui_auto::TreeNodeList dump = on_pool_thread(ui_auto::get_tree_job);
  ASSERT_TRUE(dump.has_value());
  EXPECT_EQ(names(*dump), "A@0 A1@1 A1a@2 A2@1 B@0 B1@1");
}

TEST_F(UiWalkTest, AControlTypeOutOfRangeFaultsTheJobAndReleasesEverything) {
  winsim::uia_add(a + 4, spec(u"odd", 50041));
  EXPECT_THROW(on_pool_thread([] { return ui_auto::get_tree2_job(ui_auto::TreeWalkLimits{}); }),
               ui_auto::ControlTypeOutOfRange);
  EXPECT_THROW(on_pool_thread(ui_auto::get_tree_job), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(err, "");
}

TEST_F(UiWalkTest, FailuresOfOneElementSkipOnlyThatPiece) {
  winsim::inject_com_failure(winsim::scoped_call("IUIAutomationElement::get_CurrentName", winsim::uia_scope(a)),
                             E_FAIL, std::nullopt, -1);
  winsim::inject_com_failure(
      winsim::scoped_call("IUIAutomationTreeWalker::GetFirstChildElement", winsim::uia_scope(a + 1)), E_FAIL,
      std::nullopt, -1);
  EXPECT_EQ(names(walk(limits(1000))), "@0 A1@1 A2@1 B@0 B1@1");
}

// ---- isEditBoxFocused --------------------------------------------------------------------------

TEST_F(UiAutomationTest, EditBoxRows) {
  struct Case {
    CONTROLTYPEID type;
    bool edit;
    std::string line;
  };
  const Case cases[] = {
      {UIA_EditControlTypeId, true, "type is: Some(Edit)\n"},
      {UIA_ComboBoxControlTypeId, true, "type is: Some(ComboBox)\n"},
      {UIA_DocumentControlTypeId, true, "type is: Some(Document)\n"},
      {UIA_TextControlTypeId, true, "type is: Some(Text)\n"},
      {UIA_ButtonControlTypeId, false, "type is: Some(Button)\n"},
      {UIA_PaneControlTypeId, false, "type is: Some(Pane)\n"},
      {UIA_CustomControlTypeId, false, "type is: Some(Custom)\n"},
  };
  for (const Case& c : cases) {
    winsim::uia_set_focus(winsim::uia_add(window, spec(u"f", c.type)));
    EXPECT_EQ(on_pool_thread(ui_auto::is_edit_box_focused_job), c.edit) << c.line;
    EXPECT_EQ(err, c.line);
  }
  winsim::inject_com_failure("IUIAutomationElement::get_CurrentControlType", E_FAIL);
  EXPECT_FALSE(on_pool_thread(ui_auto::is_edit_box_focused_job));
  EXPECT_EQ(err, "type is: None\n");
  winsim::uia_set_focus(std::nullopt);
  EXPECT_FALSE(on_pool_thread(ui_auto::is_edit_box_focused_job));
  EXPECT_EQ(err, "");
  winsim::uia_set_focus(winsim::uia_add(window, spec(u"odd", 49999)));
  EXPECT_THROW(on_pool_thread(ui_auto::is_edit_box_focused_job), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(err, "");
}

}  // namespace
