// getFocusTextContext's text gathering: the focused element's own context text, and on request the
// ranked texts of the elements around it, within one character budget.
//
// Characters are Unicode scalar values of the UTF-8 text; cuts fall only between characters.
//
// The climb and the walk are written over an element access type `Access` (UI Automation in the
// product, a scripted tree in tests) that offers:
//   using Element = ...;                      // owns one element reference; destroying it releases it
//   std::optional<Element> root();            // the desktop element
//   std::optional<Element> parent(const Element&), last_child(const Element&), previous_sibling(const Element&);
//   std::optional<std::string> value(const Element&), name(const Element&), help_text(const Element&);
//   std::optional<int32_t> control_type(const Element&);      // faults on an identifier outside 50000..50040
//   std::optional<std::vector<int32_t>> runtime_id(const Element&);
//   bool out_of_time();                        // the climb's and the walk's time budget is spent
// A read that fails gives nullopt.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windows/ui_auto/options.h"
#include "windows/ui_auto/ui_values.h"

namespace ui_auto {

// The time budget of the climb and the walk together, in milliseconds of the monotonic clock.
inline constexpr uint64_t kGreedyWalkTimeoutMs = 2000;

// The options with every absent field at its default.
struct FocusTextSettings {
  uint64_t max_chars = 200;
  bool include_name = true;
  bool include_value = true;
  bool include_help_text = false;
  std::string separator = " | ";
  bool greedy = false;
  uint64_t max_nodes = 200;
  uint64_t max_depth = 4;
  uint64_t max_ancestors = 6;
  uint64_t per_node_max_chars = 120;
};
FocusTextSettings focus_text_settings(const FocusTextContextOptions& options);
// The record a call without options uses: every field present, at its default.
FocusTextContextOptions default_focus_text_context_options();

// One element's contribution found by the walk.
struct ContextCandidate {
  uint64_t depth = 0;  // levels below the walk root (0)
  int32_t score = 0;   // from control_type_scores
  std::string text;    // never empty
};

// The weight of a control type; 50 for a type outside the table or one that could not be read.
int32_t control_type_score(std::optional<int32_t> control_type);
// Higher score first, then smaller depth, then the shorter text by bytes.
bool candidate_order(const ContextCandidate& a, const ContextCandidate& b);
// Stable: candidates equal in all three keep their walk order.
void sort_candidates(std::vector<ContextCandidate>& candidates);

uint64_t count_chars(std::string_view text);

// Trims each read part (value, name, help text), joins the non-empty ones with the separator and cuts
// the result to `limit` characters; nullopt when no part remains.
std::optional<std::string> join_context_parts(const std::optional<std::string>& value, const std::optional<std::string>& name,
                                              const std::optional<std::string>& help_text, std::string_view separator,
                                              uint64_t limit);

// Appends `text` to `output` behind the separator, character by character while the budget lasts.
// The separator is written only when at least one character of the text fits after it.
void append_within_budget(std::string& output, uint64_t& used_chars, std::string_view text, std::string_view separator,
                          uint64_t max_chars);

// The output of one call: the texts offered so far and the characters used.
struct ContextOutput {
  std::string text;
  uint64_t used_chars = 0;
  std::set<std::string> seen_texts;

  // Offers a text: ignored when already seen; otherwise remembered and appended within the budget.
  void offer(const std::string& piece, const FocusTextSettings& settings) {
    if (!seen_texts.insert(piece).second) return;
    append_within_budget(text, used_chars, piece, settings.separator, settings.max_chars);
  }
  // Offers the ranked candidates until the budget is spent.
  void offer_ranked(std::vector<ContextCandidate> candidates, const FocusTextSettings& settings);
};

template <class Access>
std::optional<std::string> element_context_text(Access& access, const typename Access::Element& element,
                                                const FocusTextSettings& settings) {
  std::optional<std::string> value, name, help_text;
  if (settings.include_value) value = access.value(element);
  if (settings.include_name) name = access.name(element);
  if (settings.include_help_text) help_text = access.help_text(element);
  return join_context_parts(value, name, help_text, settings.separator, settings.per_node_max_chars);
}

// The desktop root's runtime identifier, read once; nullopt when the root or its identifier cannot
// be read.
template <class Access>
std::optional<std::vector<int32_t>> root_runtime_id(Access& access) {
  if (auto root = access.root()) return access.runtime_id(*root);
  return std::nullopt;
}

// The climb: from the focused element up to the nearest Window, at most `max_ancestors` parent steps.
// It never climbs onto the desktop root: a parent whose runtime identifier equals the root's (or
// when either identifier cannot be read) ends the climb at the current element, the top-level one.
//
// A parent chain that loops never reaches a top, and from its first repeated runtime identifier on
// (the starting element's, `current_id`, counts) it goes round with a fixed period: the climb then
// takes only the steps that bring it to the element it would stand on after `max_ancestors` steps,
// less than one period more. A chain whose identifiers never repeat ends with the time budget.
template <class Access>
typename Access::Element climb_to_walk_root(Access& access, typename Access::Element current, uint64_t max_ancestors,
                                            const std::optional<std::vector<int32_t>>& root_id,
                                            std::optional<std::vector<int32_t>> current_id = std::nullopt) {
  std::map<std::vector<int32_t>, uint64_t> met;  // identifier -> the step count when it was last met
  if (current_id) met.emplace(std::move(*current_id), 0);
  for (uint64_t steps = 0; steps < max_ancestors && !access.out_of_time(); ++steps) {
    if (access.control_type(current) == kWindowControlType) break;
    auto parent = access.parent(current);
    if (!parent) break;
    if (!root_id) break;
    auto parent_id = access.runtime_id(*parent);
    if (!parent_id || *parent_id == *root_id) break;
    auto [seen, first_time] = met.try_emplace(std::move(*parent_id), steps + 1);
    if (!first_time) {
      const uint64_t period = steps + 1 - seen->second;
      max_ancestors = steps + 1 + (max_ancestors - steps - 1) % period;
      seen->second = steps + 1;
    }
    current = std::move(*parent);
  }
  return current;
}

// The last `count` children of `element`, read from the last one backwards (last child first). A
// sibling chain that comes back to a runtime identifier it met ends there, and so does one that
// outlasts the time budget.
template <class Access>
std::vector<typename Access::Element> last_children(Access& access, const typename Access::Element& element,
                                                    uint64_t count) {
  using Element = typename Access::Element;
  std::vector<Element> children;
  std::set<std::vector<int32_t>> seen;
  for (auto child = count > 0 ? access.last_child(element) : std::optional<Element>(); child;) {
    if (auto id = access.runtime_id(*child); id && !seen.insert(std::move(*id)).second) break;
    auto previous = children.size() + 1 < count && !access.out_of_time() ? access.previous_sibling(*child)
                                                                          : std::optional<Element>();
    children.push_back(std::move(*child));
    child = std::move(previous);
  }
  return children;
}

// The walk of `walk_root`'s subtree: pre-order, an element's children taken from its last to its
// first, at most `max_nodes` elements read and `max_depth` levels below the root expanded.
//
// Each read takes the top of the stack, so of all the children pushed only the last (budget left)
// can ever be read: an expansion reads just those, from the end, and the stack keeps no more
// entries than the budget has reads left. The time budget ends the walk.
template <class Access>
std::vector<ContextCandidate> walk_for_candidates(Access& access, typename Access::Element walk_root,
                                                  const FocusTextSettings& settings) {
  using Element = typename Access::Element;
  std::vector<ContextCandidate> candidates;
  std::deque<std::pair<Element, uint64_t>> pending;  // the top is the back
  pending.emplace_back(std::move(walk_root), 0);
  uint64_t visited = 0;
  while (!pending.empty() && visited < settings.max_nodes && !access.out_of_time()) {
    Element element = std::move(pending.back().first);
    const uint64_t depth = pending.back().second;
    pending.pop_back();
    if (auto text = element_context_text(access, element, settings); text && !text->empty())
      candidates.push_back({depth, control_type_score(access.control_type(element)), std::move(*text)});
    ++visited;
    if (depth >= settings.max_depth || visited >= settings.max_nodes) continue;

    const uint64_t room = settings.max_nodes - visited;
    std::vector<Element> children = last_children(access, element, room);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(std::move(*it), depth + 1);
    while (pending.size() > room) pending.pop_front();
  }
  return candidates;
}

// The whole gathering after the focused element was taken. `open_walker` readies the parent and
// child steps for the greedy phase and returns false when there is no walker, which makes the
// result absent even when the focus gave text. An empty output is absent, never "".
template <class Access, class OpenWalker>
std::optional<std::string> gather_focus_text_context(Access& access, typename Access::Element focus,
                                                     const FocusTextSettings& settings, OpenWalker open_walker) {
  ContextOutput output;
  if (auto text = element_context_text(access, focus, settings)) output.offer(*text, settings);
  if (settings.greedy && output.used_chars < settings.max_chars) {
    if (!open_walker()) return std::nullopt;
    const auto root_id = root_runtime_id(access);
    // Without the root's identifier the climb takes no step, so it needs no identifier of the focus.
    const auto focus_id = root_id ? access.runtime_id(focus) : std::nullopt;
    // A focused desktop is read alone: its children are the other applications' windows.
    FocusTextSettings walk_settings = settings;
    if (root_id && focus_id == root_id) walk_settings.max_depth = 0;
    auto walk_root = climb_to_walk_root(access, std::move(focus), settings.max_ancestors, root_id, focus_id);
    output.offer_ranked(walk_for_candidates(access, std::move(walk_root), walk_settings), walk_settings);
  }
  if (output.text.empty()) return std::nullopt;
  return std::move(output.text);
}

}  // namespace ui_auto
