#include "windows/ui_auto/focus_text_context.h"

#include <array>


namespace ui_auto {

namespace {

// Scores of the control types 50000 (Button) to 50034 (Header), in identifier order.
constexpr std::array<int32_t, 35> kControlTypeScores = {
    20, 50, 15, 55, 60, 50, 50, 90, 85, 50,  // Button Calendar CheckBox ComboBox Edit Hyperlink Image ListItem List Menu
    50, 40, 50, 15, 50, 50, 50, 50, 50, 50,  // MenuBar MenuItem ProgressBar RadioButton ScrollBar Slider Spinner StatusBar Tab TabItem
    95, 50, 50, 50, 50, 65, 80, 50, 50, 88,  // Text ToolBar ToolTip Tree TreeItem Custom Group Thumb DataGrid DataItem
    100, 50, 50, 70, 78,                     // Document SplitButton Window Pane Header
};
constexpr int32_t kDefaultScore = 50;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the first `chars` characters of `text` (all of it when it has fewer).
size_t prefix_bytes(std::string_view text, uint64_t chars) {
  size_t i = 0;
  for (uint64_t n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && is_continuation_byte(text[i])) ++i;
  }
  return i;
}

}  // namespace

FocusTextSettings focus_text_settings(const FocusTextContextOptions& options) {
  FocusTextSettings s;
  if (options.max_chars) s.max_chars = *options.max_chars;
  if (options.include_name) s.include_name = *options.include_name;
  if (options.include_value) s.include_value = *options.include_value;
  if (options.include_help_text) s.include_help_text = *options.include_help_text;
  if (options.separator) s.separator = *options.separator;
  if (options.greedy) s.greedy = *options.greedy;
  if (options.greedy_max_nodes) s.max_nodes = *options.greedy_max_nodes;
  if (options.greedy_max_depth) s.max_depth = *options.greedy_max_depth;
  if (options.greedy_max_ancestors) s.max_ancestors = *options.greedy_max_ancestors;
  if (options.greedy_per_node_max_chars) s.per_node_max_chars = *options.greedy_per_node_max_chars;
  return s;
}

FocusTextContextOptions default_focus_text_context_options() {
  const FocusTextSettings d;
  FocusTextContextOptions o;
  o.max_chars = static_cast<uint32_t>(d.max_chars);
  o.include_name = d.include_name;
  o.include_value = d.include_value;
  o.include_help_text = d.include_help_text;
  o.separator = d.separator;
  o.greedy = d.greedy;
  o.greedy_max_nodes = static_cast<uint32_t>(d.max_nodes);
  o.greedy_max_depth = static_cast<uint32_t>(d.max_depth);
  o.greedy_max_ancestors = static_cast<uint32_t>(d.max_ancestors);
  o.greedy_per_node_max_chars = static_cast<uint32_t>(d.per_node_max_chars);
  return o;
}

int32_t control_type_score(std::optional<int32_t> control_type) {
  if (!control_type) return kDefaultScore;
  const int64_t index = static_cast<int64_t>(*control_type) - kFirstControlType;
  if (index < 0 || index >= static_cast<int64_t>(kControlTypeScores.size())) return kDefaultScore;
  return kControlTypeScores[static_cast<size_t>(index)];
}

bool candidate_order(const ContextCandidate& a, const ContextCandidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.depth != b.depth) return a.depth < b.depth;
  return a.text.size() < b.text.size();
}

void sort_candidates(std::vector<ContextCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), candidate_order);
}

uint64_t count_chars(std::string_view text) {
  uint64_t n = 0;
  for (char c : text)
    if (!is_continuation_byte(c)) ++n;
  return n;
}

std::optional<std::string> join_context_parts(const std::optional<std::string>& value, const std::optional<std::string>& name,
                                              const std::optional<std::string>& help_text, std::string_view separator,
                                              uint64_t limit) {
  std::string joined;
  bool any = false;
  for (const auto* part : {&value, &name, &help_text}) {
    if (!*part) continue;
    const std::string text = trimmed(**part);
    if (text.empty()) continue;
    if (any) joined += separator;
    joined += text;
    any = true;
  }
  if (!any) return std::nullopt;
  if (count_chars(joined) <= limit) return joined;
  joined.resize(prefix_bytes(joined, limit));
  return joined;
}

void append_within_budget(std::string& output, uint64_t& used_chars, std::string_view text, std::string_view separator,
                          uint64_t max_chars) {
  if (used_chars >= max_chars || text.empty()) return;
  if (!output.empty()) {
    const uint64_t separator_chars = count_chars(separator);
    if (used_chars + separator_chars >= max_chars) return;
    output += separator;
    used_chars += separator_chars;
  }
  const size_t bytes = prefix_bytes(text, max_chars - used_chars);
  output.append(text.substr(0, bytes));
  used_chars += count_chars(text.substr(0, bytes));
}

void ContextOutput::offer_ranked(std::vector<ContextCandidate> candidates, const FocusTextSettings& settings) {
  sort_candidates(candidates);
  for (const auto& candidate : candidates) {
    if (used_chars >= settings.max_chars) break;
    offer(candidate.text, settings);
  }
}

}  // namespace ui_auto
