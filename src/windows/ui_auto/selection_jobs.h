// The bounded search for a Text pattern, and the jobs of getSelection and isEditBoxFocused2 built
// on it. Each job runs on the calling thread (a blocking-pool thread in the module) with its own
// automation object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "windows/ui_auto/element_access.h"
#include "windows/ui_auto/options.h"

namespace ui_auto {

inline constexpr uint32_t kDefaultSearchTimeoutMs = 200;
inline constexpr uint32_t kDefaultSearchMaxNodes = 2000;

using MonotonicClock = std::function<std::chrono::nanoseconds()>;

// The start element's own Text pattern; else, within the budgets (options' timeoutMs and maxNodes,
// each 200 ms and 2000 by default), the Text pattern of the parent of the first examined element
// that has one under a parent that has one too. The examined elements are the start element's
// first child and its descendants, depth first, each element's children from the last to the
// first. Failed reads only steer the walk. The caller owns the pattern given.
std::optional<TextPattern> find_text_pattern(const UiAutomation& automation, IUIAutomationElement* start,
                                             const std::optional<TextSearchOptions>& options,
                                             const MonotonicClock& now = performance_counter_now);

// The focused control's selected text through its Text pattern: every selected range's text,
// trimmed, the non-empty ones joined by "\n"; nullopt when there is none.
std::optional<std::string> get_selection_job(const std::optional<TextSearchOptions>& options);

// get_selection_job, and the copy fallback when it gives no text or ends in a fault. A late watch
// the copy leaves runs apart, as a blocking job of its own, so that the text is given at once.
std::string get_selection_with_fallback(const std::optional<TextSearchOptions>& options);

// Whether the focused element takes text: an edit-like control type answers true, a Window false,
// any other (or an unreadable type) whether find_text_pattern finds a pattern.
bool is_edit_box_focused2_job(const std::optional<TextSearchOptions>& options);

}  // namespace ui_auto
