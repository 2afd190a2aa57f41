// The option objects of the UI query functions and their conversions from JavaScript.
//
// Each object may be missing, undefined or null as a whole (no options); it is not otherwise tested
// for being an object. Its fields are read in declared order, undefined counts as absent and null is
// a type error; the first bad field fails the call with the conversion's status and message followed
// by " on <Type>.<field>". The conversions apply no defaults: a field missing from the object stays
// absent, and the jobs take each absent field's default themselves.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>

#include "module/binding.h"

namespace ui_auto {

// getTree2's walk.
struct TreeOptions {
  std::optional<uint32_t> max_nodes;     // maxNodes: most records produced (default 1000)
  std::optional<uint32_t> timeout_ms;    // timeoutMs: time budget of the walk (default 2000)
  std::optional<std::string> traversal;  // traversal: "bfs" / "breadth_first" or depth-first
  std::optional<int32_t> max_text_len;   // maxTextLen: limit of every text-range read (default 2000)
};

// The bounded Text-pattern search of getSelection and isEditBoxFocused2.
struct TextSearchOptions {
  std::optional<uint32_t> timeout_ms;  // timeoutMs: budget of the descendant search (default 200)
  std::optional<uint32_t> max_nodes;   // maxNodes: most descendants examined (default 2000)
};

// getFocusTextContext's text gathering.
struct FocusTextContextOptions {
  std::optional<uint32_t> max_chars;                  // maxChars (default 200)
  std::optional<bool> include_name;                   // includeName (default true)
  std::optional<bool> include_value;                  // includeValue (default true)
  std::optional<bool> include_help_text;              // includeHelpText (default false)
  std::optional<std::string> separator;               // separator (default " | ")
  std::optional<bool> greedy;                         // greedy (default false)
  std::optional<uint32_t> greedy_max_nodes;           // greedyMaxNodes (default 200)
  std::optional<uint32_t> greedy_max_depth;           // greedyMaxDepth (default 4)
  std::optional<uint32_t> greedy_max_ancestors;       // greedyMaxAncestors (default 6)
  std::optional<uint32_t> greedy_per_node_max_chars;  // greedyPerNodeMaxChars (default 120)
};

binding::Result<std::optional<TreeOptions>> js_value_to_tree_options(napi_env env, napi_value value);
binding::Result<std::optional<TextSearchOptions>> js_value_to_text_search_options(napi_env env, napi_value value);
binding::Result<std::optional<FocusTextContextOptions>> js_value_to_focus_text_context_options(napi_env env,
                                                                                              napi_value value);

}  // namespace ui_auto
