// Controls of winsim's security and shell area for JavaScript tests.
#include <string>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_security.h"

using namespace binding;

namespace {

// Lets tests choose the process token that winsim reports and read back the shell launches it
// recorded. setProcessToken turns a string into a token through preset_token and any other value
// through token_from_object; both paths end in one winsim::ProcessToken handed to
// set_process_token, which can still refuse it. shellLaunches runs the other way, from winsim's
// records to JavaScript objects, with optional_wide for the texts that may be absent. The token
// and the launches are held by winsim, so these controls keep nothing between calls.
Result<winsim::ProcessToken> preset_token(const std::string& name) {
  if (name == "filteredAdmin") return winsim::filtered_admin_token();
  if (name == "elevatedAdmin") return winsim::elevated_admin_token();
  if (name == "standardUser") return winsim::standard_user_token();
  if (name == "empty") return winsim::empty_token();
  return generic_failure("unknown token preset `" + name + "`");
}

// { user?, elevated?, groups?: [{ sid, attributes? }] }
Result<winsim::ProcessToken> token_from_object(napi_env env, napi_value object) {
  winsim::ProcessToken token;
  BINDING_TRY(std::optional<std::string> user, optional_string_field(env, object, "user"));
  if (user) token.user = *user;
  BINDING_TRY(std::optional<bool> elevated, optional_bool_field(env, object, "elevated"));
  // A missing `elevated` is set to false here, while a missing `user` leaves the ProcessToken's
  // own default in place.
  token.elevated = elevated.value_or(false);
  BINDING_TRY(std::optional<napi_value> groups, get_optional_property(env, object, "groups"));
  if (!groups) return token;
  uint32_t length = 0;
  // A value that is not an array fails here instead of passing for an empty list of groups.
  if (napi_get_array_length(env, *groups, &length) != napi_ok) return generic_failure("groups must be an array");
  for (uint32_t i = 0; i < length; ++i) {
    napi_value entry;
    if (napi_get_element(env, *groups, i, &entry) != napi_ok) return generic_failure("cannot read a group");
    BINDING_TRY(std::optional<std::string> sid, optional_string_field(env, entry, "sid"));
    BINDING_TRY(std::optional<uint32_t> attributes, optional_u32_field(env, entry, "attributes"));
    // Only the presence of the sid is checked at this point. Its text is judged later, when
    // set_process_token gets the whole token.
    if (!sid) return generic_failure("a group needs its sid");
    // Omitted attributes become 0, so { sid: "S-1-5-32-544" } gives a group with no attribute bits
    // set; a test that needs an enabled group must pass them, such as 4 for SE_GROUP_ENABLED.
    token.groups.push_back({*sid, attributes.value_or(0)});
  }
  return token;
}

// Keeps an absent text apart from an empty one: no value becomes null, while an empty string stays
// "".
Result<napi_value> optional_wide(napi_env env, const std::optional<std::u16string>& text) {
  if (!text) return null_js_value(env);
  return str_to_js_value(env, platform::utf16_to_utf8(*text));
}

}  // namespace

// setProcessToken('filteredAdmin' | 'elevatedAdmin' | 'standardUser' | 'empty' | token object)
WINSIM_CONTROL_FUNCTION("setProcessToken", control_set_process_token) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  napi_valuetype type;
  // The type is looked up without converting the value, so a number is not turned into text and
  // taken for a preset name.
  if (napi_typeof(env, call.args[0], &type) != napi_ok) return generic_failure("cannot read the token");
  winsim::ProcessToken token;
  if (type == napi_string) {
    BINDING_TRY(std::string name, js_value_to_string(env, call.args[0]));
    BINDING_TRY(token, preset_token(name));
  } else {
    BINDING_TRY(token, token_from_object(env, call.args[0]));
  }
  // Presets and token objects both pass this check. A refusal becomes a failure of the control, so
  // a mistyped SID shows up in the test's setup.
  if (!winsim::set_process_token(token)) return generic_failure("malformed SID in the token");
  return undefined_js_value(env);
}

// letTokenQuerySucceedWithoutBuffer(times = 1)
WINSIM_CONTROL_FUNCTION("letTokenQuerySucceedWithoutBuffer", control_token_query_succeeds) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  // Null or undefined keeps the count at 1. An explicit 0 is not absent and is passed on as it is.
  BINDING_TRY(bool absent, is_nullish(env, call.args[0]));
  int times = 1;
  if (!absent) {
    BINDING_TRY(int32_t t, js_value_to_i32(env, call.args[0]));
    times = t;
  }
  winsim::let_token_query_succeed_without_buffer(times);
  return undefined_js_value(env);
}

// shellLaunches(): [{ size, mask, hasWindow, verb, file, parameters, directory, show, othersZero,
// succeeded }], texts null where the pointer was NULL.
WINSIM_CONTROL_FUNCTION("shellLaunches", control_shell_launches) {
  return vec_to_js_array(env, winsim::shell_launches(), [](napi_env env, const winsim::ShellLaunch& launch)
                                                            -> Result<napi_value> {
    BINDING_TRY(napi_value size, u32_to_js_value(env, launch.size));
    BINDING_TRY(napi_value mask, u32_to_js_value(env, launch.mask));
    BINDING_TRY(napi_value has_window, bool_to_js_value(env, launch.has_window));
    BINDING_TRY(napi_value verb, optional_wide(env, launch.verb));
    BINDING_TRY(napi_value file, optional_wide(env, launch.file));
    BINDING_TRY(napi_value parameters, optional_wide(env, launch.parameters));
    BINDING_TRY(napi_value directory, optional_wide(env, launch.directory));
    BINDING_TRY(napi_value show, i32_to_js_value(env, launch.show));
    BINDING_TRY(napi_value others_zero, bool_to_js_value(env, launch.others_zero));
    BINDING_TRY(napi_value succeeded, bool_to_js_value(env, launch.succeeded));
    // The object is built only after every value has been converted, so a failed conversion never
    // yields a half-filled record.
    return create_js_object_with_properties(env, {{"size", size},
                                                  {"mask", mask},
                                                  {"hasWindow", has_window},
                                                  {"verb", verb},
                                                  {"file", file},
                                                  {"parameters", parameters},
                                                  {"directory", directory},
                                                  {"show", show},
                                                  {"othersZero", others_zero},
                                                  {"succeeded", succeeded}});
  });
}
