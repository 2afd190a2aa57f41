// The blocking jobs of getTree, getTree2 and isEditBoxFocused. Each runs on the calling thread
// (a blocking-pool thread in the module), creates its own automation object there, writes its
// standard-error lines, and throws ControlTypeOutOfRange where an element's control type lies
// outside the accepted range (the job's fault: the function resolves its fallback value).
#pragma once

#include "windows/ui_auto/tree_node.h"
#include "windows/ui_auto/tree_walk.h"

namespace ui_auto {

// The dump below the focused top-level window; nullopt when automation, the root, the focused
// element or the walker is not to be had.
TreeNodeList get_tree_job();
// The bounded walk below the focused top-level window; nullopt as for get_tree_job.
TreeNodeList get_tree2_job(const TreeWalkLimits& limits);
// Whether the focused element's control type is edit-like; writes "type is: ..." once it is read.
bool is_edit_box_focused_job();

}  // namespace ui_auto
