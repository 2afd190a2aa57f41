// The blocking jobs of getFocusWindow and getFocusTextContext. Each runs on the calling thread (a
// blocking-pool thread in the module) with its own automation object, and throws
// ControlTypeOutOfRange where a control type read lies outside the accepted range (the job's fault:
// the function resolves null).
#pragma once

#include <optional>
#include <string>

#include "windows/ui_auto/options.h"

namespace ui_auto {

// The executable name of the focused element's process ("" when none is found); nullopt when
// automation, the focused element or its process id is not to be had.
std::optional<std::string> get_focus_window_job();
// The text around the focus; nullopt when automation or the focused element is not to be had, when
// the greedy phase finds no walker, or when nothing was written.
std::optional<std::string> get_focus_text_context_job(const FocusTextContextOptions& options);

}  // namespace ui_auto
