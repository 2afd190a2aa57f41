// The UI Automation walks as plain logic, over a fake element tree that counts its calls, charges
// each call to a fake clock and tracks every element reference it hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../shared/walk_budget_cases.h"
#include "windows/ui_auto/options.h"
#include "windows/ui_auto/tree_walk.h"

// Fake nodes are written with their leading fields only.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ui_auto::Failure;
using ui_auto::PatternTexts;
using ui_auto::TreeNode;
using ui_auto::UiResult;

constexpr int32_t kPane = 50033;
constexpr int32_t kGroup = ui_auto::kGroupControlType;
constexpr int32_t kDocument = ui_auto::kDocumentControlType;
constexpr int32_t kEdit = ui_auto::kEditControlType;

struct FakeNode {
  std::string name;
  std::optional<std::string> automation_id;
  std::optional<std::vector<int32_t>> runtime_id;
  std::optional<int32_t> control_type = kPane;  // nullopt: the read fails
  bool text_pattern = false;
  std::optional<std::string> document;
  std::vector<std::optional<std::string>> visible;
  std::optional<std::string> value;
  int parent = -1;
  std::vector<int> children;
  size_t index_in_parent = 0;
  std::optional<int> next_override;  // the sibling after this one, instead of the parent's list
  std::optional<int> parent_override;  // the parent the walker gives, instead of `parent`
};

class FakeTree {
 public:
  FakeTree() { nodes_.push_back(FakeNode{"desktop", std::nullopt, std::vector<int32_t>{1}}); }

  int add(int parent, FakeNode node) {
    node.parent = parent;
    if (!node.runtime_id) node.runtime_id = std::vector<int32_t>{42, static_cast<int32_t>(nodes_.size())};
    if (parent >= 0) node.index_in_parent = nodes_[parent].children.size();
    nodes_.push_back(std::move(node));
    const int id = static_cast<int>(nodes_.size()) - 1;
    if (parent >= 0) nodes_[parent].children.push_back(id);
    return id;
  }
  // A plain pane named `name` with a unique runtime identifier.
  int pane(int parent, std::string name) { return add(parent, FakeNode{std::move(name)}); }
  FakeNode& node(int id) { return nodes_[id]; }

  // Element references alive now, and the most alive at once.
  struct LiveCount {
    int now = 0;
    int peak = 0;
    operator int() const { return now; }  // NOLINT: compared as the count alive
  };

  struct Element {
    Element(int node_id, LiveCount* live_count) : id(node_id), live(live_count) {
      if (++live->now > live->peak) live->peak = live->now;
    }
    Element(Element&& other) noexcept : id(other.id), live(std::exchange(other.live, nullptr)) {}
    Element& operator=(Element&& other) noexcept {
      if (this != &other) {
        if (live) --live->now;
        id = other.id;
        live = std::exchange(other.live, nullptr);
      }
      return *this;
    }
    ~Element() {
      if (live) --live->now;
    }
    int id;
    LiveCount* live;
  };

  // ---- the element source ----
  UiResult<Element> first_child(const Element& e) {
    charge("first_child");
    if (nodes_[e.id].children.empty()) return Failure{};
    return Element(nodes_[e.id].children.front(), &live);
  }
  UiResult<Element> next_sibling(const Element& e) {
    charge("next_sibling");
    const FakeNode& n = nodes_[e.id];
    if (n.next_override) return Element(*n.next_override, &live);
    if (n.parent < 0) return Failure{};
    const std::vector<int>& siblings = nodes_[n.parent].children;
    if (n.index_in_parent + 1 >= siblings.size()) return Failure{};
    return Element(siblings[n.index_in_parent + 1], &live);
  }
  UiResult<Element> parent(const Element& e) {
    charge("parent");
    const int parent = nodes_[e.id].parent_override.value_or(nodes_[e.id].parent);
    if (parent < 0) return Failure{};
    return Element(parent, &live);
  }
  UiResult<int32_t> control_type(const Element& e) {
    charge("control_type");
    if (!nodes_[e.id].control_type) return UiResult<int32_t>::fail(-2147467259);
    return ui_auto::checked_control_type(*nodes_[e.id].control_type);
  }
  UiResult<std::vector<int32_t>> runtime_id(const Element& e) {
    charge("runtime_id");
    if (!nodes_[e.id].runtime_id) return Failure{};
    return *nodes_[e.id].runtime_id;
  }
  UiResult<std::string> name(const Element& e) {
    charge("name");
    return nodes_[e.id].name;
  }
  UiResult<std::string> automation_id(const Element& e) {
    charge("automation_id");
    if (!nodes_[e.id].automation_id) return Failure{};
    return *nodes_[e.id].automation_id;
  }
  UiResult<PatternTexts> text_pattern_texts(const Element& e, int32_t max_length, bool visible_ranges) {
    charge("text_pattern");
    const FakeNode& n = nodes_[e.id];
    if (!n.text_pattern) return Failure{};
    PatternTexts texts;
    texts.document = cut(n.document, max_length);
    if (visible_ranges) {
      for (const auto& v : n.visible) texts.visible.push_back(cut(v, max_length));
    }
    return texts;
  }
  UiResult<std::string> value_pattern_value(const Element& e) {
    charge("value");
    if (!nodes_[e.id].value) return Failure{};
    return *nodes_[e.id].value;
  }

  Element element(int id) { return Element(id, &live); }
  std::chrono::nanoseconds now() const { return clock; }

  LiveCount live;
  std::map<std::string, int, std::less<>> calls;
  std::chrono::nanoseconds clock{0};
  std::chrono::nanoseconds cost_per_call{0};

 private:
  void charge(std::string_view what) {
    auto it = calls.find(what);
    if (it == calls.end()) it = calls.emplace(what, 0).first;
    ++it->second;
    clock += cost_per_call;
  }
  static UiResult<std::string> cut(const std::optional<std::string>& text, int32_t max_length) {
    if (!text) return Failure{};
    if (max_length < -1) return UiResult<std::string>::fail(-2147024809);  // E_INVALIDARG
    if (max_length == -1 || text->size() <= static_cast<size_t>(max_length)) return *text;
    return text->substr(0, static_cast<size_t>(max_length));
  }

  std::vector<FakeNode> nodes_;
};

std::string names(const std::vector<TreeNode>& records) {
  std::string out;
  for (const TreeNode& r : records) {
    if (!out.empty()) out += ' ';
    out += r.name + "@" + std::to_string(r.depth);
  }
  return out;
}

std::vector<TreeNode> walk(FakeTree& tree, int window, ui_auto::TreeWalkLimits limits) {
  FakeTree::Element w = tree.element(window);
  return ui_auto::walk_tree(tree, w, limits, [&] { return tree.now(); });
}

ui_auto::TreeWalkLimits limits(uint64_t max_nodes, ui_auto::TraversalOrder order = ui_auto::TraversalOrder::DepthFirst) {
  ui_auto::TreeWalkLimits l;
  l.max_nodes = max_nodes;
  l.order = order;
  return l;
}

// window W: A (A1 (A1a), A2), B (B1)
struct ThreeLevels {
  FakeTree tree;
  int window = tree.pane(0, "W");
  int a = tree.pane(window, "A");
  int a1 = tree.pane(a, "A1");
  int a1a = tree.pane(a1, "A1a");
  int a2 = tree.pane(a, "A2");
  int b = tree.pane(window, "B");
  int b1 = tree.pane(b, "B1");
};

// ---- plain values ------------------------------------------------------------------------------

TEST(UiValues, FailureRecordsPrintInTheirOneLineForm) {
  EXPECT_EQ(ui_auto::format_failure({0, ""}), "Error { code: 0, message: \"\" }");
  EXPECT_EQ(ui_auto::format_failure({-2147221164, "Class not registered"}),
            "Error { code: -2147221164, message: \"Class not registered\" }");
  EXPECT_EQ(ui_auto::format_failure({5, "a \"b\" \\ c\n\x01"}),
            "Error { code: 5, message: \"a \\\"b\\\" \\\\ c\\n\\u{1}\" }");
  // A system message cannot end the line with a C1 next-line or a line separator either.
  EXPECT_EQ(ui_auto::format_failure({5, "a\xC2\x85[b]\xE2\x80\xA8" "c"}),
            "Error { code: 5, message: \"a\\u{85}[b]\\u{2028}c\" }");
}

TEST(UiValues, ControlTypesNamesAndEditLikeSet) {
  EXPECT_EQ(ui_auto::control_type_name(50000), "Button");
  EXPECT_EQ(ui_auto::control_type_name(50004), "Edit");
  EXPECT_EQ(ui_auto::control_type_name(50033), "Pane");
  EXPECT_EQ(ui_auto::control_type_name(50040), "AppBar");
  EXPECT_EQ(ui_auto::control_type_line(50004), "type is: Some(Edit)");
  EXPECT_EQ(ui_auto::control_type_line(std::nullopt), "type is: None");
  for (int32_t id = 50000; id <= 50040; ++id) {
    EXPECT_FALSE(ui_auto::control_type_name(id).empty()) << id;
    const bool edit_like = id == 50003 || id == 50004 || id == 50020 || id == 50030;
    EXPECT_EQ(ui_auto::is_edit_like_control_type(id), edit_like) << id;
  }
  EXPECT_THROW(ui_auto::checked_control_type(50041), ui_auto::ControlTypeOutOfRange);
  EXPECT_THROW(ui_auto::checked_control_type(49999), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(ui_auto::checked_control_type(50026), 50026);
}

TEST(UiValues, TraversalWordsAndDefaults) {
  using ui_auto::TraversalOrder;
  const std::pair<std::optional<std::string>, TraversalOrder> cases[] = {
      {"bfs", TraversalOrder::BreadthFirst},       {"BFS", TraversalOrder::BreadthFirst},
      {"Breadth_First", TraversalOrder::BreadthFirst}, {"breadth-first", TraversalOrder::DepthFirst},
      {"dfs", TraversalOrder::DepthFirst},         {"", TraversalOrder::DepthFirst},
      {" bfs", TraversalOrder::DepthFirst},        {std::nullopt, TraversalOrder::DepthFirst},
  };
  for (const auto& [word, order] : cases) EXPECT_EQ(ui_auto::traversal_order(word), order) << word.value_or("<none>");

  const ui_auto::TreeWalkLimits none = ui_auto::tree_walk_limits(std::nullopt);
  EXPECT_EQ(none.max_nodes, 1000u);
  EXPECT_EQ(none.timeout, std::chrono::milliseconds(2000));
  EXPECT_EQ(none.max_text_len, 2000);
  ui_auto::TreeOptions some;
  some.timeout_ms = 1500;
  some.traversal = "bfs";
  const ui_auto::TreeWalkLimits partial = ui_auto::tree_walk_limits(some);
  EXPECT_EQ(partial.max_nodes, 1000u);
  EXPECT_EQ(partial.timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(partial.order, ui_auto::TraversalOrder::BreadthFirst);
}

TEST(UiValues, TextPiecesAreTrimmedDistinctAndJoined) {
  EXPECT_EQ(ui_auto::join_text_pieces(" doc ", {"doc", " two\t", std::nullopt, "", "two"}), "doc\ntwo");
  EXPECT_EQ(ui_auto::join_text_pieces(std::nullopt, {"a", "b"}), "a\nb");
  EXPECT_EQ(ui_auto::join_text_pieces("\u3000", {}), "");
  EXPECT_EQ(ui_auto::trimmed("\u00a0 x \u2003"), "x");
}

// ---- shared routines ---------------------------------------------------------------------------

std::optional<int> top_level_window(FakeTree& tree, int focused, bool out_of_time = false) {
  FakeTree::Element root = tree.element(0);
  std::optional<FakeTree::Element> found =
      ui_auto::find_top_level_window(tree, root, tree.element(focused), [&] { return out_of_time; });
  if (!found) return std::nullopt;
  return found->id;
}

TEST(UiSharedRoutines, TopLevelWindowSearch) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int pane = tree.pane(window, "P");
  const int edit = tree.pane(pane, "E");
  struct Case {
    const char* label;
    int focused;
    int expected;
  };
  const Case cases[] = {{"deep focus", edit, window}, {"window focused", window, window}, {"desktop focused", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(top_level_window(tree, c.focused), c.expected) << c.label;
  EXPECT_EQ(tree.live, 0);

  int deep = edit;  // far deeper than any window, and past where the time budget counts
  for (int i = 0; i < 5000; ++i) deep = tree.pane(deep, "d");
  EXPECT_EQ(top_level_window(tree, deep), window);

  tree.node(0).runtime_id.reset();  // unreadable root identifier: the climb reaches the root
  EXPECT_EQ(top_level_window(tree, edit), 0);
  EXPECT_EQ(tree.live, 0);
}

TEST(UiSharedRoutines, AParentLoopEndsTheClimbWithoutAWindow) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int pane = tree.pane(window, "P");
  const int edit = tree.pane(pane, "E");
  tree.node(pane).parent_override = edit;  // E, P, E, P, ...
  EXPECT_EQ(top_level_window(tree, edit), std::nullopt) << "a runtime identifier met again";
  EXPECT_EQ(tree.calls["parent"], 3);

  // Without identifiers no loop can be seen: the parent steps end it, or the time budget once the
  // climb is deeper than any window.
  tree.node(pane).runtime_id.reset();
  tree.node(edit).runtime_id.reset();
  tree.calls.clear();
  EXPECT_EQ(top_level_window(tree, edit), std::nullopt);
  EXPECT_EQ(tree.calls["parent"], static_cast<int>(ui_auto::kMaxClimbSteps));
  tree.calls.clear();
  EXPECT_EQ(top_level_window(tree, edit, true), std::nullopt);
  EXPECT_EQ(tree.calls["parent"], static_cast<int>(ui_auto::kClimbStepsBeforeTimeBudget) + 1);
  EXPECT_EQ(tree.live, 0);
}

TEST(UiSharedRoutines, IdentityKeys) {
  FakeTree tree;
  struct Case {
    FakeNode node;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {{"x", "a", std::vector<int32_t>{42, 7, -3}}, "rid:[42, 7, -3]"},
      {{"x", "a", std::vector<int32_t>{}}, "rid:[]"},
      {{" OK ", "  ", std::nullopt}, "name:OK"},
      {{" OK ", " btn1 ", std::nullopt}, "aid:btn1"},
      {{" OK ", std::nullopt, std::nullopt}, "name:OK"},
      {{" \t", " ", std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    const int id = tree.add(0, c.node);
    tree.node(id).runtime_id = c.node.runtime_id;  // add() gives one by default
    EXPECT_EQ(ui_auto::element_identity_key(tree, tree.element(id)), c.key) << c.key.value_or("<none>");
  }
  EXPECT_EQ(tree.live, 0);
}

// ---- getTree's dump ----------------------------------------------------------------------------

TEST(UiDump, StopsAfter1001RecordsOfFiveThousandDescendants) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  for (int i = 0; i < 50; ++i) {
    const int group = tree.pane(window, "g" + std::to_string(i));
    for (int j = 0; j < 99; ++j) tree.pane(group, "e" + std::to_string(j));
  }
  std::vector<TreeNode> list = ui_auto::dump_subtree(tree, *tree.first_child(tree.element(window)));
  EXPECT_EQ(list.size(), 1001u);
  EXPECT_EQ(list[0].name, "g0");
  EXPECT_EQ(list[1].depth, 1u);
  EXPECT_EQ(tree.live, 0);
}

TEST(UiDump, RecordRowsAndDescent) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int group = tree.add(window, FakeNode{"named group", std::nullopt, std::nullopt, kGroup});
  tree.pane(group, "in group");
  FakeNode doc{"doc"};
  doc.control_type = kDocument;
  doc.text_pattern = true;
  doc.document = "  " + std::string(2500, 'd') + "  ";
  const int document = tree.add(window, doc);
  tree.pane(document, "hidden");
  FakeNode edit{" edit "};
  edit.control_type = kEdit;
  edit.text_pattern = true;
  edit.document = " \n ";
  edit.value = " typed ";
  const int e = tree.add(window, edit);
  tree.pane(e, "under edit");
  FakeNode failing{"failing"};
  failing.control_type = std::nullopt;
  tree.add(window, failing);

  std::vector<TreeNode> list = ui_auto::dump_subtree(tree, *tree.first_child(tree.element(window)));
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(names(list), "@0 in group@1 doc@0 edit@0 under edit@1 failing@0");
  EXPECT_EQ(list[0].text, "");
  EXPECT_EQ(list[2].text->size(), 1998u);  // the first 2000 units, then trimmed
  EXPECT_EQ(list[3].text, "typed");
  EXPECT_EQ(list[5].text, "");
  EXPECT_EQ(tree.live, 0);
}

TEST(UiDump, SiblingCycleEnds) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int a = tree.pane(window, "A");
  tree.pane(window, "B");
  const int c = tree.pane(window, "C");
  tree.node(c).next_override = a;
  std::vector<TreeNode> list = ui_auto::dump_subtree(tree, *tree.first_child(tree.element(window)));
  EXPECT_EQ(names(list), "A@0 B@0 C@0");
  EXPECT_EQ(tree.live, 0);
}

TEST(UiDump, OutOfRangeControlTypeFaultsAndReleasesEverything) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int a = tree.pane(window, "A");
  tree.add(a, FakeNode{"bad", std::nullopt, std::nullopt, 50041});
  EXPECT_THROW(ui_auto::dump_subtree(tree, *tree.first_child(tree.element(window))), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(tree.live, 0);
}

// ---- getTree2's walk ---------------------------------------------------------------------------

// The shared budget table over the fake tree, whose every call costs the case's time.
TEST(UiWalk, OrdersAndNodeAndTimeBudgets) {
  for (const walk_budget::Case& c : walk_budget::kCases) {
    ThreeLevels t;
    t.tree.cost_per_call = std::chrono::milliseconds(c.cost_ms);
    ui_auto::TreeWalkLimits l = limits(c.max_nodes, c.breadth_first ? ui_auto::TraversalOrder::BreadthFirst
                                                                     : ui_auto::TraversalOrder::DepthFirst);
    l.timeout = std::chrono::milliseconds(c.timeout_ms);
    EXPECT_EQ(names(walk(t.tree, t.window, l)), c.names) << c.label;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(t.tree.clock).count(), c.ends_at_ms) << c.label;
    EXPECT_EQ(t.tree.live, 0) << c.label;
  }
}

TEST(UiWalk, RepeatedChildrenAreLeftOutGroupsKept) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int one = tree.add(window, FakeNode{"first", "same"});
  tree.node(one).runtime_id.reset();
  tree.pane(one, "under first");
  const int two = tree.add(window, FakeNode{"second", " same "});
  tree.node(two).runtime_id.reset();
  tree.pane(two, "under second");
  tree.add(window, FakeNode{"g", "grp"});  // same automation identifier, distinct runtime identifiers
  tree.add(window, FakeNode{"g", "grp"});
  const int g1 = tree.add(window, FakeNode{"grp", std::nullopt, std::nullopt, kGroup});
  const int g2 = tree.add(window, FakeNode{"grp", std::nullopt, std::nullopt, kGroup});
  tree.node(g1).runtime_id.reset();
  tree.node(g2).runtime_id.reset();
  EXPECT_EQ(names(walk(tree, window, limits(1000))), "first@0 under first@1 g@0 g@0 @0 @0");
  EXPECT_EQ(tree.live, 0);
}

TEST(UiWalk, TextPiecesLimitsAndDescent) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  FakeNode doc{"doc"};
  doc.control_type = kDocument;
  doc.text_pattern = true;
  doc.document = " same ";
  doc.visible = {"same", " other ", std::nullopt};
  const int d = tree.add(window, doc);
  tree.pane(d, "hidden");
  FakeNode valued{"valued"};
  valued.control_type = kDocument;
  valued.text_pattern = true;
  valued.value = " v ";
  const int v = tree.add(window, valued);
  tree.pane(v, "shown");

  ui_auto::TreeWalkLimits l = limits(1000);
  std::vector<TreeNode> records = walk(tree, window, l);
  EXPECT_EQ(names(records), "doc@0 valued@0 shown@1");
  EXPECT_EQ(records[0].text, "same\nother");
  EXPECT_EQ(records[1].text, "v");

  l.max_text_len = 2;
  EXPECT_EQ(walk(tree, window, l)[0].text, "s\nsa\no");  // each piece cut, then trimmed
  l.max_text_len = -1;
  EXPECT_EQ(walk(tree, window, l)[0].text, "same\nother");
  l.max_text_len = 0;  // only the Value pattern's text remains, and the document's children show
  records = walk(tree, window, l);
  EXPECT_EQ(names(records), "doc@0 hidden@1 valued@0 shown@1");
  EXPECT_EQ(records[0].text, "");
  l.max_text_len = -2;  // the provider rejects it: no piece
  EXPECT_EQ(walk(tree, window, l)[0].text, "");
  EXPECT_EQ(tree.live, 0);
}

TEST(UiWalk, HundredThousandChildrenCostWhatTheBudgetAllows) {
  using ui_auto::TraversalOrder;
  FakeTree tree;
  const int window = tree.pane(0, "W");
  for (int i = 0; i < 100'000; ++i) tree.pane(window, "c" + std::to_string(i));
  for (TraversalOrder order : {TraversalOrder::DepthFirst, TraversalOrder::BreadthFirst}) {
    tree.calls.clear();
    const std::vector<TreeNode> records = walk(tree, window, limits(50, order));
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records[49].name, "c49");
    EXPECT_LE(tree.calls["next_sibling"], 50);
    EXPECT_LE(tree.calls["first_child"], 51);
  }
  EXPECT_EQ(tree.live, 0);
}

// What JavaScript's -1 gives the two budgets: everything.
ui_auto::TreeWalkLimits unbounded(ui_auto::TraversalOrder order = ui_auto::TraversalOrder::DepthFirst) {
  ui_auto::TreeWalkLimits l = limits(UINT32_MAX, order);
  l.timeout = std::chrono::milliseconds(UINT32_MAX);
  return l;
}

TEST(UiWalk, TwoHundredThousandChildrenAreListedAsFarAsTheBudgetsAllow) {
  using ui_auto::TraversalOrder;
  FakeTree tree;
  const int window = tree.pane(0, "W");
  for (int i = 0; i < 200'000; ++i) tree.pane(window, "c" + std::to_string(i));
  ui_auto::TreeWalkLimits some = unbounded();
  some.max_nodes = 150'000;
  const struct {
    ui_auto::TreeWalkLimits limits;
    size_t records;
  } cases[] = {{some, 150'000}, {unbounded(TraversalOrder::BreadthFirst), 200'000}};
  for (const auto& c : cases) {
    const std::vector<TreeNode> records = walk(tree, window, c.limits);
    ASSERT_EQ(records.size(), c.records);
    EXPECT_EQ(records.back().name, "c" + std::to_string(c.records - 1));
    EXPECT_EQ(records.back().depth, 0u);
  }
  EXPECT_EQ(tree.live, 0);
}

TEST(UiWalk, CyclesEndWithinUnboundedBudgetsAndHoldNoMoreThanTheBudget) {
  // Siblings without runtime identifiers that come back: every one after the first round repeats a
  // key and is skipped.
  FakeTree ring;
  const int window = ring.pane(0, "W");
  const int a = ring.add(window, FakeNode{"A", "a"});
  const int b = ring.add(window, FakeNode{"B", "b"});
  ring.node(a).runtime_id.reset();
  ring.node(b).runtime_id.reset();
  ring.node(b).next_override = a;
  EXPECT_EQ(names(walk(ring, window, unbounded())), "A@0 B@0");
  EXPECT_EQ(ring.live, 0);

  // A chain ten wide at every level, a thousand deep: the depth-first list of pending elements keeps
  // only as many as the walk can still visit.
  FakeTree deep;
  int parent = deep.pane(0, "W");
  const int top = parent;
  for (int level = 0; level < 1000; ++level) {
    const int next = deep.pane(parent, "n");
    for (int i = 0; i < 9; ++i) deep.pane(parent, "s");
    parent = next;
  }
  EXPECT_EQ(walk(deep, top, limits(500)).size(), 500u);
  EXPECT_LT(deep.live.peak, 520) << "about the budget, not nine for every level";
  EXPECT_EQ(deep.live, 0);
}

TEST(UiWalk, SiblingCycleEndsAndOutOfRangeFaults) {
  FakeTree tree;
  const int window = tree.pane(0, "W");
  const int a = tree.pane(window, "A");
  const int b = tree.pane(window, "B");
  tree.node(b).next_override = a;
  EXPECT_EQ(names(walk(tree, window, limits(1000))), "A@0 B@0");
  tree.add(b, FakeNode{"bad", std::nullopt, std::nullopt, 49999});
  EXPECT_THROW(walk(tree, window, limits(1000)), ui_auto::ControlTypeOutOfRange);
  EXPECT_EQ(tree.live, 0);
}

}  // namespace
