// The walks of the UI Automation queries as plain logic over an element source, so that they run
// the same over the real element access layer (element_access.h) and over a test's fake tree.
//
// An element source `A` provides (every read returns UiResult<...>; a failed read is a Failure):
//   using Element = ...;  a movable owner of one element reference, released when destroyed
//   UiResult<Element> first_child(const Element&);    control view
//   UiResult<Element> next_sibling(const Element&);   control view
//   UiResult<Element> parent(const Element&);         control view
//   UiResult<int32_t> control_type(const Element&);   throws ControlTypeOutOfRange outside the range
//   UiResult<std::vector<int32_t>> runtime_id(const Element&);
//   UiResult<std::string> name(const Element&);       UTF-8, untrimmed
//   UiResult<std::string> automation_id(const Element&);
//   UiResult<PatternTexts> text_pattern_texts(const Element&, int32_t max_length, bool visible_ranges);
//   UiResult<std::string> value_pattern_value(const Element&);
//
// Every element a walk obtains has exactly one owner (a local, the pending list, a frame) and is
// released by it on every path, a ControlTypeOutOfRange fault included.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windows/ui_auto/tree_node.h"
#include "windows/ui_auto/ui_values.h"

namespace ui_auto {

// What an element's Text pattern gave: its document range's text (a failure when the range or its
// text could not be read) and, when asked for, each visible range's text in array order.
struct PatternTexts {
  UiResult<std::string> document = Failure{};
  std::vector<UiResult<std::string>> visible;
};

// The climb to the top-level window ends after kMaxClimbSteps parents, so that a parent chain that
// neither reaches the root nor repeats an identifier still ends; once it is deeper than
// kClimbStepsBeforeTimeBudget parents (far deeper than any window), the job's time budget ends it too.
inline constexpr size_t kClimbStepsBeforeTimeBudget = 1'000;
inline constexpr size_t kMaxClimbSteps = 100'000;

// Siblings in a row that one child enumeration skips as repeats before it ends. Only a sibling
// without a runtime identifier can repeat an earlier one's key without repeating its identifier
// (which ends the enumeration at once), so such a run is a chain of siblings without identifiers
// that keeps coming back.
inline constexpr size_t kMaxRepeatedSiblings = 100'000;

// ---- shared routines ---------------------------------------------------------------------------

// The focused top-level window: climbs from `focused` through its parents until the parent's runtime
// identifier equals the root's; a missing parent (or an unreadable root identifier, which makes the
// climb reach the root) ends the climb at the current element.
//
// A parent chain that loops has no top-level window: nullopt when a parent's runtime identifier
// repeats one met on the climb, after kMaxClimbSteps parents, or past kClimbStepsBeforeTimeBudget
// parents once `out_of_time()` is true (a loop of parents without identifiers).
template <class A, class OutOfTime>
std::optional<typename A::Element> find_top_level_window(A& access, const typename A::Element& root,
                                                         typename A::Element focused, OutOfTime&& out_of_time) {
  const UiResult<std::vector<int32_t>> root_id = access.runtime_id(root);
  std::set<std::vector<int32_t>> climbed;
  typename A::Element current = std::move(focused);
  for (size_t steps = 1;; ++steps) {
    UiResult<typename A::Element> parent = access.parent(current);
    if (!parent) return current;
    UiResult<std::vector<int32_t>> parent_id = access.runtime_id(*parent);
    if (root_id && parent_id && *root_id == *parent_id) return current;
    if (parent_id && !climbed.insert(std::move(*parent_id)).second) return std::nullopt;
    if (steps >= kMaxClimbSteps || (steps > kClimbStepsBeforeTimeBudget && out_of_time())) return std::nullopt;
    current = std::move(*parent);
  }
}

// "rid:[..]", else "aid:" and the trimmed automation identifier, else "name:" and the trimmed name;
// nullopt when none can be read non-empty. `runtime_id` is the element's identifier read already.
template <class A>
std::optional<std::string> identity_key_from(A& access, const typename A::Element& element,
                                             const UiResult<std::vector<int32_t>>& runtime_id) {
  if (runtime_id) return "rid:" + runtime_id_text(*runtime_id);
  if (UiResult<std::string> aid = access.automation_id(element)) {
    std::string key = trimmed(*aid);
    if (!key.empty()) return "aid:" + key;
  }
  if (UiResult<std::string> name = access.name(element)) {
    std::string key = trimmed(*name);
    if (!key.empty()) return "name:" + key;
  }
  return std::nullopt;
}

template <class A>
std::optional<std::string> element_identity_key(A& access, const typename A::Element& element) {
  return identity_key_from(access, element, access.runtime_id(element));
}

namespace detail {

inline bool is_group(const UiResult<int32_t>& control_type) {
  return control_type && *control_type == kGroupControlType;
}
inline bool stops_descent(const UiResult<int32_t>& control_type) {
  return control_type && (*control_type == kTextControlType || *control_type == kDocumentControlType);
}

// The Value pattern's current value, trimmed; "" when there is none.
template <class A>
std::string value_text(A& access, const typename A::Element& element) {
  UiResult<std::string> value = access.value_pattern_value(element);
  return value ? trimmed(*value) : std::string();
}

// A sibling chain's memory of the runtime identifiers met, so a chain that comes back to one ends.
class SiblingCycleGuard {
 public:
  // False when `runtime_id` was met before in this chain; an unreadable identifier is never a repeat.
  bool first_visit(const UiResult<std::vector<int32_t>>& runtime_id) {
    if (!runtime_id) return true;
    return seen_.insert(*runtime_id).second;
  }

 private:
  std::set<std::vector<int32_t>> seen_;
};

}  // namespace detail

// ---- getTree -----------------------------------------------------------------------------------

// The record count after which no further element is dumped: the list ends with at most one more.
inline constexpr size_t kDumpRecordLimit = 1000;
inline constexpr int32_t kDumpTextLength = 2000;

// One element's record for the dump, and whether its children are dumped.
template <class A>
std::pair<TreeNode, bool> dump_record(A& access, const typename A::Element& element, uint32_t depth) {
  TreeNode node{std::string(), depth, std::string()};
  if (detail::is_group(access.control_type(element))) return {std::move(node), true};
  bool descend = true;
  if (UiResult<PatternTexts> texts = access.text_pattern_texts(element, kDumpTextLength, false)) {
    if (texts->document) {
      std::string text = trimmed(*texts->document);
      if (!text.empty()) {
        node.text = std::move(text);
        descend = !detail::stops_descent(access.control_type(element));
      }
    }
  }
  if (node.text->empty()) node.text = detail::value_text(access, element);
  if (UiResult<std::string> name = access.name(element)) node.name = trimmed(*name);
  return {std::move(node), descend};
}

// getTree's dump of `first`, its following siblings and all their descendants, in pre-order with
// `first` at depth 0. Stops once more than kDumpRecordLimit records are listed. A sibling chain ends
// at its last sibling, at a failed step, or where it comes back to a runtime identifier it met.
template <class A>
std::vector<TreeNode> dump_subtree(A& access, typename A::Element first) {
  struct Frame {
    Frame(typename A::Element e, uint32_t d) : element(std::move(e)), depth(d) {}
    typename A::Element element;
    uint32_t depth;
    bool visited = false;
    detail::SiblingCycleGuard siblings;
  };
  std::vector<TreeNode> list;
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(first), 0});
  stack.back().siblings.first_visit(access.runtime_id(stack.back().element));
  while (!stack.empty() && list.size() <= kDumpRecordLimit) {
    Frame& frame = stack.back();
    if (!frame.visited) {
      frame.visited = true;
      auto [node, descend] = dump_record(access, frame.element, frame.depth);
      list.push_back(std::move(node));
      if (descend && list.size() <= kDumpRecordLimit) {
        if (UiResult<typename A::Element> child = access.first_child(frame.element)) {
          const uint32_t depth = frame.depth + 1;
          Frame next{std::move(*child), depth};
          next.siblings.first_visit(access.runtime_id(next.element));
          stack.push_back(std::move(next));  // `frame` is not used after this
          continue;
        }
      }
      if (list.size() > kDumpRecordLimit) break;
    }
    UiResult<typename A::Element> sibling = access.next_sibling(frame.element);
    if (sibling && frame.siblings.first_visit(access.runtime_id(*sibling))) {
      frame.element = std::move(*sibling);
      frame.visited = false;
      continue;
    }
    stack.pop_back();
  }
  return list;
}

// ---- getTree2 ----------------------------------------------------------------------------------

enum class TraversalOrder : uint8_t { DepthFirst, BreadthFirst };

// "bfs" or "breadth_first" in any ASCII case selects breadth-first; anything else depth-first.
TraversalOrder traversal_order(const std::optional<std::string>& traversal);

struct TreeWalkLimits {
  std::chrono::nanoseconds timeout{std::chrono::milliseconds(2000)};
  uint64_t max_nodes = 1000;
  int32_t max_text_len = 2000;
  TraversalOrder order = TraversalOrder::DepthFirst;
};

struct TreeOptions;
// The defaults taken field by field: 1000 records, 2000 ms, 2000 units of text, depth-first.
TreeWalkLimits tree_walk_limits(const std::optional<TreeOptions>& options);

// One element's record for the bounded walk, and whether its subtree is left out.
template <class A>
std::pair<TreeNode, bool> read_tree_node(A& access, const typename A::Element& element, uint32_t depth,
                                         int32_t max_text_len) {
  TreeNode node{std::string(), depth, std::string()};
  if (detail::is_group(access.control_type(element))) return {std::move(node), false};
  bool stop_descent = false;
  if (UiResult<PatternTexts> texts = access.text_pattern_texts(element, max_text_len, true)) {
    std::optional<std::string> document;
    if (texts->document) document = std::move(*texts->document);
    std::vector<std::optional<std::string>> visible;
    for (UiResult<std::string>& piece : texts->visible) visible.push_back(piece.take());
    node.text = join_text_pieces(document, visible);
    if (!node.text->empty()) stop_descent = detail::stops_descent(access.control_type(element));
  }
  if (node.text->empty()) node.text = detail::value_text(access, element);
  if (UiResult<std::string> name = access.name(element)) node.name = trimmed(*name);
  return {std::move(node), stop_descent};
}

// The children of `parent` in sibling order, without a child whose identity key repeats an earlier
// kept sibling's (Group children and children without a key are always kept). Collects no more
// than `wanted` children (the most the walk could still visit) and ends when `expired()` turns true
// after a child was examined. A sibling chain that comes back to a runtime identifier it met ends
// there, and one that skips kMaxRepeatedSiblings siblings in a row ends after them.
template <class A, class Expired>
std::vector<typename A::Element> collect_unique_children(A& access, const typename A::Element& parent,
                                                         size_t wanted, Expired&& expired) {
  std::vector<typename A::Element> kept;
  if (wanted == 0) return kept;
  UiResult<typename A::Element> current = access.first_child(parent);
  std::set<std::string> keys;
  detail::SiblingCycleGuard siblings;
  size_t skipped_in_a_row = 0;
  while (current) {
    const UiResult<int32_t> control_type = access.control_type(*current);
    const UiResult<std::vector<int32_t>> runtime_id = access.runtime_id(*current);
    if (!siblings.first_visit(runtime_id)) break;
    bool keep = true;
    if (!detail::is_group(control_type)) {
      std::optional<std::string> key = identity_key_from(access, *current, runtime_id);
      if (key) keep = keys.insert(std::move(*key)).second;
    }
    if (keep) {
      skipped_in_a_row = 0;
      kept.push_back(std::move(*current));
      if (kept.size() >= wanted) break;
    } else if (++skipped_in_a_row >= kMaxRepeatedSiblings) {
      break;
    }
    if (expired()) break;
    current = access.next_sibling(keep ? kept.back() : *current);
  }
  return kept;
}

// getTree2's walk of the window's subtree (the window itself not listed, its children at depth 0),
// bounded by `limits.max_nodes` records and `limits.timeout` measured by `now` (a monotonic clock
// giving std::chrono::nanoseconds) from just before the window's children are collected.
template <class A, class Clock>
std::vector<TreeNode> walk_tree(A& access, const typename A::Element& window, const TreeWalkLimits& limits,
                                Clock&& now) {
  using Element = typename A::Element;
  struct Entry {
    Element element;
    uint32_t depth;
  };
  const auto start = now();
  auto expired = [&] { return now() - start >= limits.timeout; };
  const bool breadth_first = limits.order == TraversalOrder::BreadthFirst;
  std::deque<Entry> pending;  // breadth-first: take from the front; depth-first: from the back
  std::vector<TreeNode> records;

  // The most children of the element just taken that the walk could still visit.
  auto wanted = [&]() -> size_t {
    uint64_t ahead = records.size() + (breadth_first ? pending.size() : 0);
    return ahead >= limits.max_nodes ? 0 : static_cast<size_t>(limits.max_nodes - ahead);
  };
  auto add_children = [&](std::vector<Element> children, uint32_t depth) {
    if (breadth_first) {
      for (Element& child : children) pending.push_back(Entry{std::move(child), depth});
    } else {
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(Entry{std::move(*it), depth});
      // Below the entries the walk can still visit lie only ones it never reaches.
      const uint64_t room = limits.max_nodes - std::min<uint64_t>(records.size(), limits.max_nodes);
      while (pending.size() > room) pending.pop_front();
    }
  };

  add_children(collect_unique_children(access, window, wanted(), expired), 0);
  while (!pending.empty()) {
    Entry entry = breadth_first ? std::move(pending.front()) : std::move(pending.back());
    if (breadth_first) {
      pending.pop_front();
    } else {
      pending.pop_back();
    }
    if (records.size() >= limits.max_nodes || expired()) break;
    auto [node, stop_descent] = read_tree_node(access, entry.element, entry.depth, limits.max_text_len);
    records.push_back(std::move(node));
    if (!stop_descent && records.size() < limits.max_nodes && !expired()) {
      add_children(collect_unique_children(access, entry.element, wanted(), expired), entry.depth + 1);
    }
  }
  return records;
}

}  // namespace ui_auto
