// Controls of winsim's process table for JavaScript tests.
#include <optional>
#include <string>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_process.h"

using namespace binding;

// setProcess(pid, { imagePath, openStatus, listName }): adds or replaces a process; a missing
// listName leaves it out of the snapshot, openStatus is an NTSTATUS (0 opens it).
WINSIM_CONTROL_FUNCTION("setProcess", set_process) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(uint32_t pid, js_value_to_u32(env, call.args[0]));
  winsim::SimProcess process;
  process.pid = pid;
  BINDING_TRY(std::optional<std::string> image, optional_string_field(env, call.args[1], "imagePath"));
  if (image) process.image_path = platform::utf8_to_utf16(*image);
  BINDING_TRY(std::optional<uint32_t> status, optional_u32_field(env, call.args[1], "openStatus"));
  if (status) process.open_status = *status;
  BINDING_TRY(std::optional<std::string> list_name, optional_string_field(env, call.args[1], "listName"));
  if (list_name) process.list_name = platform::utf8_to_utf16(*list_name);
  winsim::set_process(process);
  return undefined_js_value(env);
}

// removeProcess(pid): the process has ended.
WINSIM_CONTROL_FUNCTION("removeProcess", remove_process) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(uint32_t pid, js_value_to_u32(env, call.args[0]));
  winsim::remove_process(pid);
  return undefined_js_value(env);
}

// openProcessHandles(): process handles opened and not closed.
WINSIM_CONTROL_FUNCTION("openProcessHandles", open_process_handles) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 0));
  (void)call;
  return i32_to_js_value(env, winsim::open_process_handles());
}
