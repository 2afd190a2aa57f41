// readClipboardText and writeClipboardText: the clipboard routines as promise-returning calls.
#include <mutex>
#include <optional>
#include <string>

#include "module/binding.h"
#include "module/handlers.h"
#include "windows/clipboard/clipboard.h"
#include "windows/clipboard/snapshot.h"
#include "windows/ui_auto/ui_road.h"

namespace ui_auto {

namespace {

std::optional<std::string> read_clipboard_text_job() { return clipboard::clipboard_get_text(); }

// Waits for a copy fallback in progress (its late watch included), so the copy cannot take this
// text for the user's nor put the user's back over it.
bool write_clipboard_text_job(const std::string& text) {
  std::lock_guard<clipboard::CopyLock> no_copy(clipboard::copy_lock());
  return clipboard::clipboard_set_text(text);
}

}  // namespace

napi_value read_clipboard_text(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    return start_ui_query<std::optional<std::string>, binding::convert_optional_string>(
        env, read_clipboard_text_job, std::nullopt);
  });
}

napi_value write_clipboard_text(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::string text, binding::js_value_to_string(env, call.args[0]));
    return start_ui_query<bool, binding::convert_bool>(
        env, [text = std::move(text)] { return write_clipboard_text_job(text); }, false);
  });
}

}  // namespace ui_auto
