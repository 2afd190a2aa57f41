#include "windows/ui_auto/options.h"

namespace ui_auto {

namespace {

using binding::Result;

// Whether the options argument is absent as a whole (undefined or null).
Result<bool> options_absent(napi_env env, napi_value value, const char* type_name) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok)
    return binding::new_error(status, std::string("Failed to convert napi value into native type `optional ") +
                                          type_name + "`");
  return type == napi_undefined || type == napi_null;
}

Result<std::optional<int32_t>> optional_i32_field(napi_env env, napi_value object, const char* field) {
  BINDING_TRY(std::optional<napi_value> value, binding::get_optional_property(env, object, field));
  if (!value) return std::optional<int32_t>();
  BINDING_TRY(int32_t converted, binding::js_value_to_i32(env, *value));
  return std::optional<int32_t>(converted);
}

// Reads one field into `out`, or returns its failure with the field suffix.
#define READ_FIELD(out, reader, type_name, field) \
  BINDING_TRY(out, binding::on_field(reader(env, value, field), type_name, field))

}  // namespace

Result<std::optional<TreeOptions>> js_value_to_tree_options(napi_env env, napi_value value) {
  constexpr const char* kType = "TreeOptions";
  BINDING_TRY(bool absent, options_absent(env, value, kType));
  if (absent) return std::optional<TreeOptions>();
  TreeOptions options;
  READ_FIELD(options.max_nodes, binding::optional_u32_field, kType, "maxNodes");
  READ_FIELD(options.timeout_ms, binding::optional_u32_field, kType, "timeoutMs");
  READ_FIELD(options.traversal, binding::optional_string_field, kType, "traversal");
  READ_FIELD(options.max_text_len, optional_i32_field, kType, "maxTextLen");
  return std::optional<TreeOptions>(std::move(options));
}

Result<std::optional<TextSearchOptions>> js_value_to_text_search_options(napi_env env, napi_value value) {
  constexpr const char* kType = "TextSearchOptions";
  BINDING_TRY(bool absent, options_absent(env, value, kType));
  if (absent) return std::optional<TextSearchOptions>();
  TextSearchOptions options;
  READ_FIELD(options.timeout_ms, binding::optional_u32_field, kType, "timeoutMs");
  READ_FIELD(options.max_nodes, binding::optional_u32_field, kType, "maxNodes");
  return std::optional<TextSearchOptions>(options);
}

Result<std::optional<FocusTextContextOptions>> js_value_to_focus_text_context_options(napi_env env,
                                                                                     napi_value value) {
  constexpr const char* kType = "FocusTextContextOptions";
  BINDING_TRY(bool absent, options_absent(env, value, kType));
  if (absent) return std::optional<FocusTextContextOptions>();
  FocusTextContextOptions options;
  READ_FIELD(options.max_chars, binding::optional_u32_field, kType, "maxChars");
  READ_FIELD(options.include_name, binding::optional_bool_field, kType, "includeName");
  READ_FIELD(options.include_value, binding::optional_bool_field, kType, "includeValue");
  READ_FIELD(options.include_help_text, binding::optional_bool_field, kType, "includeHelpText");
  READ_FIELD(options.separator, binding::optional_string_field, kType, "separator");
  READ_FIELD(options.greedy, binding::optional_bool_field, kType, "greedy");
  READ_FIELD(options.greedy_max_nodes, binding::optional_u32_field, kType, "greedyMaxNodes");
  READ_FIELD(options.greedy_max_depth, binding::optional_u32_field, kType, "greedyMaxDepth");
  READ_FIELD(options.greedy_max_ancestors, binding::optional_u32_field, kType, "greedyMaxAncestors");
  READ_FIELD(options.greedy_per_node_max_chars, binding::optional_u32_field, kType, "greedyPerNodeMaxChars");
  return std::optional<FocusTextContextOptions>(std::move(options));
}

#undef READ_FIELD

}  // namespace ui_auto
