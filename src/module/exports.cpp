// Fills the export table at load time, in the module's fixed sequence. The order of the function
// entries is the order in which they appear on `exports`.
#include "module/handlers.h"

namespace {

using binding::register_class_entry;
using binding::register_export_entry;

void fill_export_table() {
  register_class_entry("AudioTool", "AudioTool", audio_tool::audio_tool_properties());
  register_class_entry("MouseHook", "MouseHook", keyboard::mouse_hook_properties());
  register_class_entry("Recorder", "Recorder", recorder::recorder_properties());
  register_export_entry("clearPressed", "clear_pressed", keyboard::clear_pressed);
  register_export_entry("isKeyPressed", "is_key_pressed", keyboard::is_key_pressed);
  register_export_entry("offMouseHook", "off_mouse_hook", keyboard::off_mouse_hook);
  register_export_entry("setDebugMode", "set_debug_mode", keyboard::set_debug_mode);
  register_export_entry("getNameByCode", "get_name_by_code", keyboard::get_name_by_code);
  register_export_entry("getOrderedKeys", "get_ordered_keys", keyboard::get_ordered_keys);
  register_export_entry("offKeyboardHook", "off_keyboard_hook", keyboard::off_keyboard_hook);
  register_export_entry("setHotkeyConfig", "set_hotkey_config", keyboard::set_hotkey_config);
  register_export_entry("setMouseHotkeyConfig", "set_mouse_hotkey_config", keyboard::set_mouse_hotkey_config);
  register_export_entry("setIgnoredVirtualKeyConfig", "set_ignored_virtual_key_config",
                        keyboard::set_ignored_virtual_key_config);
  register_class_entry("KeyboardHook", "KeyboardHook", keyboard::keyboard_hook_properties());
  register_export_entry("ProcessIsAdmin", "process_is_admin", process::process_is_admin);
  register_export_entry("ProcessRunAsAdmin", "process_run_as_admin", process::process_run_as_admin);
  register_export_entry("ProcessIsAdminUser", "process_is_admin_user", process::process_is_admin_user);
  register_export_entry("muteAudio", "mute_audio", audio_tool::mute_audio);
  register_export_entry("unmuteAudio", "unmute_audio", audio_tool::unmute_audio);
  register_export_entry("isAudioMuted", "is_audio_muted", audio_tool::is_audio_muted);
  register_class_entry("AudioTool", "AudioTool", {});
  register_class_entry("KeyboardHook", "KeyboardHook", {});
  register_class_entry("JsAudioMixer", "AudioMixer", audio_mixer::audio_mixer_properties());
  register_class_entry("Recorder", "Recorder", {});
  register_class_entry("JsAudioMixer", "AudioMixer", {});
  register_export_entry("getTree", "get_tree", ui_auto::get_tree);
  register_export_entry("getTree2", "get_tree2", ui_auto::get_tree2);
  register_export_entry("getSelection", "get_selection", ui_auto::get_selection);
  register_export_entry("getFocusWindow", "get_focus_window", ui_auto::get_focus_window);
  register_export_entry("isEditBoxFocused", "is_edit_box_focused", ui_auto::is_edit_box_focused);
  register_export_entry("readClipboardText", "read_clipboard_text", ui_auto::read_clipboard_text);
  register_export_entry("isEditBoxFocused2", "is_edit_box_focused2", ui_auto::is_edit_box_focused2);
  register_export_entry("writeClipboardText", "write_clipboard_text", ui_auto::write_clipboard_text);
  register_export_entry("getFocusTextContext", "get_focus_text_context", ui_auto::get_focus_text_context);
  register_class_entry("MouseHook", "MouseHook", {});
}

// Runs once when the module is loaded, before the host calls the module entry.
const bool g_filled = (fill_export_table(), true);

}  // namespace
