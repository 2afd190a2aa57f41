#include "windows/ui_auto/focus_text_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ui_auto::ContextCandidate;
using ui_auto::FocusTextSettings;

constexpr int32_t kButton = 50000, kEdit = 50004, kListItem = 50007, kList = 50008, kText = 50020, kGroup = 50026,
                  kDocument = 50030, kWindow = 50032, kPane = 50033;

// A scripted element tree. Elements count themselves, so a test sees every reference released.
class FakeTree {
 public:
  struct Node {
    std::optional<std::string> value, name, help;
    std::optional<int32_t> type;
    std::optional<std::vector<int32_t>> runtime_id;
    int parent = -1;
    std::vector<int> children;
    size_t index_in_parent = 0;
  };

  class Element {
   public:
    Element(FakeTree* tree, int id) : tree_(tree), id_(id) {
      tree_->peak_live = std::max(tree_->peak_live, ++tree_->live);
    }
    Element(Element&& other) noexcept : tree_(other.tree_), id_(other.id_) { other.tree_ = nullptr; }
    Element& operator=(Element&& other) noexcept {
      if (this != &other) {
        release();
        tree_ = other.tree_;
        id_ = other.id_;
        other.tree_ = nullptr;
      }
      return *this;
    }
    ~Element() { release(); }
    int id() const { return id_; }

   private:
    void release() {
      if (tree_) --tree_->live;
      tree_ = nullptr;
    }
    FakeTree* tree_;
    int id_;
  };

  FakeTree() { nodes.push_back(Node{{}, std::string("Desktop"), {}, kPane, std::vector<int32_t>{0}, -1, {}}); }

  int add(int parent, std::optional<int32_t> type, std::optional<std::string> name, std::optional<std::string> value = {}) {
    const int id = static_cast<int>(nodes.size());
    nodes.push_back(Node{std::move(value), std::move(name), {}, type, std::vector<int32_t>{42, id}, parent, {},
                         nodes[parent].children.size()});
    nodes[parent].children.push_back(id);
    return id;
  }
  Element element(int id) { return Element(this, id); }

  // Access
  std::optional<Element> root() {
    if (!root_readable) return std::nullopt;
    return Element(this, 0);
  }
  std::optional<Element> parent(const Element& e) {
    ++parent_calls;
    const int p = nodes[e.id()].parent;
    if (p < 0 || parent_fails.count(e.id())) return std::nullopt;
    return Element(this, p);
  }
  std::optional<Element> last_child(const Element& e) {
    ++child_calls;
    if (nodes[e.id()].children.empty()) return std::nullopt;
    return Element(this, nodes[e.id()].children.back());
  }
  std::optional<Element> previous_sibling(const Element& e) {
    ++sibling_calls;
    clock += sibling_cost;
    if (auto it = previous_override.find(e.id()); it != previous_override.end()) return Element(this, it->second);
    const Node& n = nodes[e.id()];
    if (n.parent < 0 || n.index_in_parent == 0) return std::nullopt;
    return Element(this, nodes[n.parent].children[n.index_in_parent - 1]);
  }
  std::optional<std::string> value(const Element& e) {
    ++reads[e.id()];
    return nodes[e.id()].value;
  }
  std::optional<std::string> name(const Element& e) { return nodes[e.id()].name; }
  std::optional<std::string> help_text(const Element& e) { return nodes[e.id()].help; }
  std::optional<int32_t> control_type(const Element& e) {
    auto type = nodes[e.id()].type;
    if (type && (*type < 50000 || *type > 50040)) throw std::runtime_error("control type out of range");
    return type;
  }
  std::optional<std::vector<int32_t>> runtime_id(const Element& e) { return nodes[e.id()].runtime_id; }
  bool out_of_time() { return timeout && clock >= *timeout; }

  std::vector<Node> nodes;
  std::map<int, int> previous_override;  // the sibling before an element, instead of its parent's list
  std::set<int> parent_fails;
  std::map<int, int> reads;  // elements whose texts were read, with how often
  bool root_readable = true;
  int live = 0, peak_live = 0;  // element references alive now, and the most at once
  uint64_t parent_calls = 0, child_calls = 0, sibling_calls = 0;
  uint64_t clock = 0, sibling_cost = 0;
  std::optional<uint64_t> timeout;
};

FocusTextSettings settings_with(void (*change)(FocusTextSettings&)) {
  FocusTextSettings s;
  if (change) change(s);
  return s;
}

std::optional<std::string> gather(FakeTree& tree, int focus, const FocusTextSettings& s, bool walker = true) {
  auto result = ui_auto::gather_focus_text_context(tree, tree.element(focus), s, [&] { return walker; });
  EXPECT_EQ(tree.live, 0) << "an element was not released";
  return result;
}

// ---- The focused element's own text -----------------------------------------------------------------

TEST(FocusTextContext, TheFocusTextFollowsTheOptions) {
  const struct {
    const char* what;
    std::optional<std::string> value, name, help;
    void (*change)(FocusTextSettings&);
    std::optional<std::string> expected;
  } cases[] = {
      {"defaults: value then name", "hello", "Search", "Help", nullptr, "hello | Search"},
      {"no value", "hello", "Search", {}, [](FocusTextSettings& s) { s.include_value = false; }, "Search"},
      {"nothing included", "hello", "Search", "Help",
       [](FocusTextSettings& s) { s.include_value = s.include_name = s.include_help_text = false; }, std::nullopt},
      {"help text last", "v", "n", " h ", [](FocusTextSettings& s) { s.include_help_text = true; }, "v | n | h"},
      {"parts trimmed, blanks dropped", "\u00a0 \t", "\u2003 Name \n", {}, nullptr, "Name"},
      {"equal parts both kept", "OK", "OK", {}, nullptr, "OK | OK"},
      {"no parts at all", {}, {}, {}, nullptr, std::nullopt},
      {"maxChars 0", "hello", {}, {}, [](FocusTextSettings& s) { s.max_chars = 0; }, std::nullopt},
      {"per-element limit 0", "hello", {}, {}, [](FocusTextSettings& s) { s.per_node_max_chars = 0; }, std::nullopt},
      {"budget counts characters", "h\u00e9llo w\u00f6rld", {}, {}, [](FocusTextSettings& s) { s.max_chars = 5; },
       "h\u00e9llo"},
      {"per-element cut", "abc", "def", {},
       [](FocusTextSettings& s) {
         s.per_node_max_chars = 3;
         s.separator = "";
       },
       "abc"},
      {"a cut inside the separator", "ab", "cd", {}, [](FocusTextSettings& s) { s.per_node_max_chars = 4; }, "ab |"},
      {"default per-element limit 120", std::string(150, 'x'), {}, {}, nullptr, std::string(120, 'x')},
      {"custom separator", "a", "b", {}, [](FocusTextSettings& s) { s.separator = "\u2014"; }, "a\u2014b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTree tree;
    const int focus = tree.add(0, kEdit, c.name, c.value);
    tree.nodes[focus].help = c.help;
    EXPECT_EQ(gather(tree, focus, settings_with(c.change)), c.expected);
  }
}

TEST(FocusTextContext, TheBudgetEndsAtTheSeparatorBoundary) {
  const struct {
    size_t used;
    const char* separator;
    std::string expected_tail;
  } cases[] = {
      {197, " | ", ""},       // 197 + 3 reaches 200: neither separator nor text
      {196, " | ", " | n"},   // the separator and one character
      {198, "", "ne"},        // no separator: two characters
      {200, "", ""},          // budget spent
      {199, " | ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    std::string output(c.used, 'a');
    uint64_t used = c.used;
    ui_auto::append_within_budget(output, used, "next", c.separator, 200);
    EXPECT_EQ(output, std::string(c.used, 'a') + c.expected_tail);
    EXPECT_EQ(used, ui_auto::count_chars(output));
  }
  std::string empty;
  uint64_t used = 0;
  ui_auto::append_within_budget(empty, used, "first", " | ", 200);
  EXPECT_EQ(empty, "first") << "no separator before the first contribution";
  ui_auto::append_within_budget(empty, used, "", " | ", 200);
  EXPECT_EQ(empty, "first") << "an empty text adds nothing";
}

TEST(FocusTextContext, ScoresAndOrder) {
  EXPECT_EQ(ui_auto::control_type_score(kDocument), 100);
  EXPECT_EQ(ui_auto::control_type_score(kText), 95);
  EXPECT_EQ(ui_auto::control_type_score(kListItem), 90);
  EXPECT_EQ(ui_auto::control_type_score(50029), 88);
  EXPECT_EQ(ui_auto::control_type_score(50034), 78);
  EXPECT_EQ(ui_auto::control_type_score(kButton), 20);
  EXPECT_EQ(ui_auto::control_type_score(50035), 50) << "HeaderItem lies outside the table";
  EXPECT_EQ(ui_auto::control_type_score(50040), 50);
  EXPECT_EQ(ui_auto::control_type_score(std::nullopt), 50);

  std::vector<ContextCandidate> c = {
      {2, 50, "w1"}, {1, 95, "long text"}, {1, 95, "short"}, {0, 95, "deep?"}, {2, 50, "w2"}, {1, 100, "doc"},
  };
  ui_auto::sort_candidates(c);
  std::vector<std::string> order;
  for (auto& x : c) order.push_back(x.text);
  EXPECT_EQ(order, (std::vector<std::string>{"doc", "deep?", "short", "long text", "w1", "w2"}));
}

// ---- The greedy phase -----------------------------------------------------------------------------------

FocusTextSettings greedy(void (*change)(FocusTextSettings&) = nullptr) {
  FocusTextSettings s;
  s.greedy = true;
  if (change) change(s);
  return s;
}

TEST(FocusTextContext, CandidatesComeRankedFromTheFocusWindow) {
  FakeTree tree;
  const int other = tree.add(0, kWindow, "Other app");  // another top-level window: never read
  tree.add(other, kDocument, "Other document");
  const int window = tree.add(0, kWindow, "Editor");
  const int group = tree.add(window, kGroup, {});
  const int focus = tree.add(group, kEdit, "Find", "needle");
  tree.add(group, kListItem, "item");
  tree.add(window, kText, "status text");
  tree.add(window, kDocument, "the document");
  tree.add(window, kButton, "OK");
  tree.add(window, kText, "label");
  tree.add(window, kButton, "Cancel");
  tree.add(window, kButton, "Apply");  // equal to "Cancel" but shorter
  tree.add(window, kButton, "Apply");  // the same text again: written once
  tree.add(group, kEdit, "Find", "needle");  // the focus text again: not repeated
  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) { s.max_chars = 1000; })),
            "needle | Find | the document | label | status text | item | Editor | OK | Apply | Cancel");
  EXPECT_EQ(tree.reads.count(other), 0u);
  EXPECT_EQ(tree.reads.count(other + 1), 0u);
}

TEST(FocusTextContext, EqualCandidatesKeepWalkOrderLastSiblingFirst) {
  FakeTree tree;
  const int window = tree.add(0, kWindow, {});
  const int focus = tree.add(window, kEdit, {});
  tree.add(window, kText, "one");
  tree.add(window, kText, "two");
  tree.add(window, kText, "six");
  EXPECT_EQ(gather(tree, focus, greedy()), "six | two | one");
}

TEST(FocusTextContext, TheGreedyPhaseEdgeCases) {
  FakeTree tree;
  const int window = tree.add(0, kWindow, "Win");
  const int pane = tree.add(window, kPane, "Pane");
  const int focus = tree.add(pane, kEdit, "Focus");
  const int silent = tree.add(pane, kEdit, {});
  tree.add(focus, kText, "Inner");

  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) { s.max_nodes = 0; })), "Focus");
  EXPECT_EQ(gather(tree, silent, greedy([](FocusTextSettings& s) { s.max_nodes = 0; })), std::nullopt);
  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) { s.max_ancestors = s.max_depth = 0; })), "Focus");
  EXPECT_EQ(gather(tree, silent, greedy()), "Inner | Pane | Focus | Win") << "walk texts alone, ranked";
  EXPECT_EQ(gather(tree, focus, greedy(), false), std::nullopt) << "no walker: null despite the focus text";
  EXPECT_EQ(gather(tree, focus, FocusTextSettings{}, false), "Focus") << "the walker is needed only when greedy";
  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) { s.max_chars = 5; }), false), "Focus")
      << "a spent budget skips the greedy phase";
  // One step up reaches the pane; depth 1 reads its children but not the focus's child.
  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) {
              s.max_ancestors = 1;
              s.max_depth = 1;
            })),
            "Focus | Pane");
}

TEST(FocusTextContext, TheClimbStopsAtAWindowOrTheTopLevelElementNeverTheRoot) {
  FakeTree tree;
  const int other = tree.add(0, kPane, "Other app");
  const int top = tree.add(0, kPane, "Top pane");  // a top-level element that is not a Window
  const int inner = tree.add(top, kGroup, "Inner group");
  const int focus = tree.add(inner, kEdit, "Focus");
  auto s = greedy();
  EXPECT_EQ(gather(tree, focus, s), "Focus | Inner group | Top pane");
  EXPECT_EQ(tree.reads.count(other), 0u) << "the desktop's other children are never read";
  EXPECT_EQ(tree.reads.count(0), 0u);

  tree.nodes[top].type = kWindow;
  tree.nodes[inner].type = kWindow;
  EXPECT_EQ(gather(tree, focus, s), "Focus | Inner group") << "the nearest Window is the walk root";

  tree.nodes[inner].type = kGroup;
  tree.nodes[top].type = kPane;
  tree.root_readable = false;
  EXPECT_EQ(gather(tree, focus, s), "Focus") << "without the root's identifier the climb does not move";
  tree.root_readable = true;
  tree.nodes[inner].runtime_id.reset();
  EXPECT_EQ(gather(tree, focus, s), "Focus") << "a parent without an identifier is not climbed onto";
  tree.nodes[inner].runtime_id = std::vector<int32_t>{42, inner};
  tree.parent_fails.insert(inner);
  EXPECT_EQ(gather(tree, focus, s), "Focus | Inner group") << "a failed parent read ends the climb";
  tree.parent_fails.clear();
  EXPECT_EQ(gather(tree, focus, greedy([](FocusTextSettings& s) { s.max_ancestors = 1; })), "Focus | Inner group");
  EXPECT_EQ(gather(tree, 0, s), "Desktop") << "a focused desktop is read without its children";
  EXPECT_EQ(tree.reads.count(other), 0u);
}

TEST(FocusTextContext, AControlTypeOutOfRangeFaults) {
  FakeTree tree;
  const int window = tree.add(0, kWindow, {});
  const int focus = tree.add(window, kEdit, "Focus");
  tree.add(window, 50041, "Odd");
  EXPECT_THROW(ui_auto::gather_focus_text_context(tree, tree.element(focus), greedy(), [] { return true; }),
               std::runtime_error);
  EXPECT_EQ(tree.live, 0);
}

// ---- The bounded walk gives the unbounded walk's results ---------------------------------------------

// The walk as written without bounds: every child pushed, siblings from first to last.
std::vector<ContextCandidate> unbounded_walk(FakeTree& tree, int root, const FocusTextSettings& s) {
  std::vector<ContextCandidate> out;
  std::vector<std::pair<int, uint64_t>> stack{{root, 0}};
  uint64_t visited = 0;
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    if (visited >= s.max_nodes) break;
    auto e = tree.element(id);
    if (auto text = ui_auto::element_context_text(tree, e, s); text && !text->empty())
      out.push_back({depth, ui_auto::control_type_score(tree.control_type(e)), *text});
    ++visited;
    if (depth < s.max_depth)
      for (int child : tree.nodes[id].children) stack.emplace_back(child, depth + 1);
  }
  return out;
}

TEST(FocusTextContext, TheBoundedWalkMatchesTheUnboundedOne) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    FakeTree tree;
    const int window = tree.add(0, kWindow, "w");
    std::vector<int> all{window};
    const int size = 5 + static_cast<int>(random() % 120);
    for (int i = 0; i < size; ++i) {
      const int parent = all[random() % all.size()];
      std::optional<std::string> name;
      if (random() % 4) name = "n" + std::to_string(random() % 40);
      all.push_back(tree.add(parent, 50000 + static_cast<int32_t>(random() % 41), name));
    }
    FocusTextSettings s = greedy();
    s.max_nodes = random() % 60;
    s.max_depth = random() % 6;
    SCOPED_TRACE(testing::Message() << "round " << round << " maxNodes " << s.max_nodes << " maxDepth " << s.max_depth);
    auto bounded = ui_auto::walk_for_candidates(tree, tree.element(window), s);
    auto expected = unbounded_walk(tree, window, s);
    ASSERT_EQ(bounded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(bounded[i].text, expected[i].text);
      EXPECT_EQ(bounded[i].depth, expected[i].depth);
      EXPECT_EQ(bounded[i].score, expected[i].score);
    }
    EXPECT_EQ(tree.live, 0);
  }
}

TEST(FocusTextContext, TheFocusNeighboursAmongTwoHundredThousandChildren) {
  FakeTree tree;
  const int window = tree.add(0, kWindow, {});
  const int list = tree.add(window, kList, {});
  for (int i = 0; i < 200000; ++i) tree.add(list, kListItem, "item " + std::to_string(i));
  auto s = greedy([](FocusTextSettings& s) {
    s.max_nodes = 5;
    s.max_chars = 1000;
  });
  // The window and the list are read, then as many of the list's last children as the budget has
  // reads left, last first.
  const struct {
    int focus;
    std::string text;
  } cases[] = {
      {199999, "item 199999 | item 199998 | item 199997"},
      {0, "item 0 | item 199999 | item 199998 | item 199997"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    tree.sibling_calls = 0;
    tree.reads.clear();
    EXPECT_EQ(gather(tree, tree.nodes[list].children[c.focus], s), c.text);
    EXPECT_LE(tree.sibling_calls, s.max_nodes);
    EXPECT_EQ(tree.reads.size(), c.focus == 0 ? 6u : 5u) << "the focus, then maxNodes elements of the walk";
  }
}

TEST(FocusTextContext, ACycleTheStackAndTheTimeBudgetStayBounded) {
  // A sibling chain that comes back to its last child ends there, however many reads are left.
  FakeTree ring;
  const int w = ring.add(0, kWindow, {});
  const int a = ring.add(w, kText, "a");
  ring.add(w, kText, "b");
  const int c = ring.add(w, kText, "c");
  ring.previous_override[a] = c;
  EXPECT_EQ(gather(ring, a, greedy([](FocusTextSettings& s) { s.max_nodes = UINT32_MAX; })), "a | c | b");
  EXPECT_EQ(ring.sibling_calls, 3u);

  // A chain ten wide at every level, a thousand deep: the stack keeps only as many elements as the
  // walk can still read.
  FakeTree deep;
  const int top = deep.add(0, kWindow, "top");
  for (int level = 0, parent = top; level < 1000; ++level) {
    for (int i = 0; i < 9; ++i) deep.add(parent, kPane, {});
    parent = deep.add(parent, kPane, {});  // the last child, read first, goes on
  }
  auto wide = greedy([](FocusTextSettings& s) {
    s.max_nodes = 500;
    s.max_depth = 2000;
  });
  EXPECT_EQ(gather(deep, top, wide), "top");
  EXPECT_LT(deep.peak_live, 520) << "about the budget, not nine for every level";

  // The time budget ends the expansion and the walk.
  FakeTree slow;
  const int sw = slow.add(0, kWindow, "win");
  const int sf = slow.add(sw, kEdit, "focus");
  for (int i = 0; i < 1000; ++i) slow.add(sw, kText, "t" + std::to_string(i));
  slow.sibling_cost = 1;
  slow.timeout = 100;
  EXPECT_EQ(gather(slow, sf, greedy([](FocusTextSettings& s) { s.max_nodes = 5000; })), "focus | win");
  EXPECT_LE(slow.sibling_calls, 100u);
}

}  // namespace
