// The call handlers the export table registers, by subsystem.
#pragma once

#include <node_api.h>

#include <vector>

#include "module/export_table.h"

namespace keyboard {
napi_value clear_pressed(napi_env env, napi_callback_info info);
napi_value is_key_pressed(napi_env env, napi_callback_info info);
napi_value off_mouse_hook(napi_env env, napi_callback_info info);
napi_value set_debug_mode(napi_env env, napi_callback_info info);
napi_value get_name_by_code(napi_env env, napi_callback_info info);
napi_value get_ordered_keys(napi_env env, napi_callback_info info);
napi_value off_keyboard_hook(napi_env env, napi_callback_info info);
napi_value set_hotkey_config(napi_env env, napi_callback_info info);
napi_value set_mouse_hotkey_config(napi_env env, napi_callback_info info);
napi_value set_ignored_virtual_key_config(napi_env env, napi_callback_info info);
std::vector<binding::PropertyRecord> keyboard_hook_properties();
std::vector<binding::PropertyRecord> mouse_hook_properties();
}  // namespace keyboard

namespace process {
napi_value process_is_admin(napi_env env, napi_callback_info info);
napi_value process_run_as_admin(napi_env env, napi_callback_info info);
napi_value process_is_admin_user(napi_env env, napi_callback_info info);
}  // namespace process

namespace audio_tool {
napi_value mute_audio(napi_env env, napi_callback_info info);
napi_value unmute_audio(napi_env env, napi_callback_info info);
napi_value is_audio_muted(napi_env env, napi_callback_info info);
std::vector<binding::PropertyRecord> audio_tool_properties();
}  // namespace audio_tool

namespace ui_auto {
napi_value get_tree(napi_env env, napi_callback_info info);
napi_value get_tree2(napi_env env, napi_callback_info info);
napi_value get_selection(napi_env env, napi_callback_info info);
napi_value get_focus_window(napi_env env, napi_callback_info info);
napi_value is_edit_box_focused(napi_env env, napi_callback_info info);
napi_value read_clipboard_text(napi_env env, napi_callback_info info);
napi_value is_edit_box_focused2(napi_env env, napi_callback_info info);
napi_value write_clipboard_text(napi_env env, napi_callback_info info);
napi_value get_focus_text_context(napi_env env, napi_callback_info info);
}  // namespace ui_auto

namespace recorder {
std::vector<binding::PropertyRecord> recorder_properties();
}

namespace audio_mixer {
std::vector<binding::PropertyRecord> audio_mixer_properties();
}
