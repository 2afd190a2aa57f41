#include "windows/ui_auto/tree_walk.h"

#include "windows/ui_auto/options.h"

namespace ui_auto {

namespace {

// Byte-wise equality with only A..Z folded to a..z.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

TraversalOrder traversal_order(const std::optional<std::string>& traversal) {
  if (traversal && (equals_ascii_case_insensitive(*traversal, "bfs") ||
                    equals_ascii_case_insensitive(*traversal, "breadth_first"))) {
    return TraversalOrder::BreadthFirst;
  }
  return TraversalOrder::DepthFirst;
}

TreeWalkLimits tree_walk_limits(const std::optional<TreeOptions>& options) {
  TreeWalkLimits limits;
  if (!options) return limits;
  limits.max_nodes = options->max_nodes.value_or(1000);
  limits.timeout = std::chrono::milliseconds(options->timeout_ms.value_or(2000));
  limits.max_text_len = options->max_text_len.value_or(2000);
  limits.order = traversal_order(options->traversal);
  return limits;
}

}  // namespace ui_auto
