// Clipboard and global memory controls for JavaScript tests.
#include <string>
#include <vector>

#include "control.h"
#include "winsim/control.h"
#include "winsim/control_clipboard.h"

using namespace binding;

namespace {

Result<std::u16string> js_array_to_units(napi_env env, napi_value value) {
  bool is_array = false;
  if (napi_is_array(env, value, &is_array) != napi_ok || !is_array)
    return new_error(napi_array_expected, "expected an array of UTF-16 units");
  uint32_t length = 0;
  napi_status status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return new_error(status, "Failed to get Array length");
  std::u16string units;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element;
    status = napi_get_element(env, value, i, &element);
    if (status != napi_ok) return new_error(status, "Failed to get element");
    BINDING_TRY(uint32_t unit, js_value_to_u32(env, element));
    units.push_back(static_cast<char16_t>(unit));
  }
  return units;
}

Result<napi_value> units_to_js_array(napi_env env, const std::u16string& units) {
  BINDING_TRY(napi_value array, create_js_array(env, units.size()));
  for (size_t i = 0; i < units.size(); ++i) {
    BINDING_TRY(napi_value unit, u32_to_js_value(env, units[i]));
    BINDING_CHECK(set_element(env, array, static_cast<uint32_t>(i), unit));
  }
  return array;
}

}  // namespace

// setClipboardUnits(units, format = CF_UNICODETEXT): another program replaces the clipboard's
// contents with one block holding exactly these 16-bit units (no NUL is added).
WINSIM_CONTROL_FUNCTION("setClipboardUnits", control_set_clipboard_units) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::u16string units, js_array_to_units(env, call.args[0]));
  UINT format = CF_UNICODETEXT;
  BINDING_TRY(bool default_format, is_nullish(env, call.args[1]));
  if (!default_format) {
    BINDING_TRY(uint32_t given, js_value_to_u32(env, call.args[1]));
    format = given;
  }
  std::vector<uint8_t> bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  winsim::set_clipboard_from_elsewhere({{format, std::move(bytes)}});
  return undefined_js_value(env);
}

// emptyClipboard(): another program empties the clipboard.
WINSIM_CONTROL_FUNCTION("emptyClipboard", control_empty_clipboard) {
  winsim::empty_clipboard_from_elsewhere();
  return undefined_js_value(env);
}

// holdClipboard(tries): another program keeps the clipboard open through the next `tries` opens of
// this process (-1: until releaseClipboard()).
WINSIM_CONTROL_FUNCTION("holdClipboard", control_hold_clipboard) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(int32_t tries, js_value_to_i32(env, call.args[0]));
  winsim::hold_clipboard_elsewhere(tries);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("releaseClipboard", control_release_clipboard) {
  winsim::release_clipboard_elsewhere();
  return undefined_js_value(env);
}

// clipboardUnits(format = CF_UNICODETEXT): the format's block as 16-bit units, or null.
WINSIM_CONTROL_FUNCTION("clipboardUnits", control_clipboard_units) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  UINT format = CF_UNICODETEXT;
  BINDING_TRY(bool default_format, is_nullish(env, call.args[0]));
  if (!default_format) {
    BINDING_TRY(uint32_t given, js_value_to_u32(env, call.args[0]));
    format = given;
  }
  auto units = winsim::clipboard_format_units(format);
  if (!units) return null_js_value(env);
  return units_to_js_array(env, *units);
}

// clipboardState(): { formats, openThread, sequence } of the clipboard now.
WINSIM_CONTROL_FUNCTION("clipboardState", control_clipboard_state) {
  std::vector<UINT> formats = winsim::clipboard_formats();
  BINDING_TRY(napi_value list, create_js_array(env, formats.size()));
  for (size_t i = 0; i < formats.size(); ++i) {
    BINDING_TRY(napi_value f, u32_to_js_value(env, formats[i]));
    BINDING_CHECK(set_element(env, list, static_cast<uint32_t>(i), f));
  }
  BINDING_TRY(napi_value open_thread, u32_to_js_value(env, winsim::clipboard_open_thread()));
  BINDING_TRY(napi_value sequence, u32_to_js_value(env, winsim::clipboard_sequence_number()));
  return create_js_object_with_properties(
      env, {{"formats", list}, {"openThread", open_thread}, {"sequence", sequence}});
}

// globalMemoryStats(): the accounting of global memory blocks (see GlobalMemoryStats).
WINSIM_CONTROL_FUNCTION("globalMemoryStats", control_global_memory_stats) {
  const winsim::GlobalMemoryStats s = winsim::global_memory_stats();
  const std::pair<const char*, uint64_t> fields[] = {
      {"allocated", s.allocated},
      {"callerOwned", s.caller_owned},
      {"clipboardOwned", s.clipboard_owned},
      {"takenByClipboard", s.taken_by_clipboard},
      {"freedByCaller", s.freed_by_caller},
      {"freedByClipboard", s.freed_by_clipboard},
      {"locked", s.locked},
      {"misuse", s.misuse},
  };
  std::vector<Property> props;
  for (const auto& [name, value] : fields) {
    BINDING_TRY(napi_value n, f64_to_js_value(env, static_cast<double>(value)));
    props.push_back({name, n});
  }
  return create_js_object_with_properties(env, props);
}
