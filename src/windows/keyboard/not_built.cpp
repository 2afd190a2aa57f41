// Placeholders for the hook classes and the hook-removal functions until the hook thread is built:
// each throws a GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace keyboard {

namespace {

struct PendingKeyboardHook {
  static constexpr const char* kNativeName = "KeyboardHook";
  static constexpr napi_type_tag kTypeTag = binding::tags::kKeyboardHook;
};

NOT_BUILT_METHOD(PendingKeyboardHook, pendingkeyboardhook_restart, "KeyboardHook.restart")
NOT_BUILT_METHOD(PendingKeyboardHook, pendingkeyboardhook_setCallback, "KeyboardHook.setCallback")
NOT_BUILT_METHOD(PendingKeyboardHook, pendingkeyboardhook_start, "KeyboardHook.start")
NOT_BUILT_METHOD(PendingKeyboardHook, pendingkeyboardhook_stop, "KeyboardHook.stop")
struct PendingMouseHook {
  static constexpr const char* kNativeName = "MouseHook";
  static constexpr napi_type_tag kTypeTag = binding::tags::kMouseHook;
};

NOT_BUILT_METHOD(PendingMouseHook, pendingmousehook_restart, "MouseHook.restart")
NOT_BUILT_METHOD(PendingMouseHook, pendingmousehook_setMouseCallback, "MouseHook.setMouseCallback")
NOT_BUILT_METHOD(PendingMouseHook, pendingmousehook_start, "MouseHook.start")
NOT_BUILT_METHOD(PendingMouseHook, pendingmousehook_stop, "MouseHook.stop")
}  // namespace

NOT_BUILT_FUNCTION(off_mouse_hook, "offMouseHook")
NOT_BUILT_FUNCTION(off_keyboard_hook, "offKeyboardHook")

std::vector<binding::PropertyRecord> keyboard_hook_properties() {
  return {binding::constructor(binding::construct_instance<PendingKeyboardHook>),
          binding::method("restart", pendingkeyboardhook_restart),
          binding::method("setCallback", pendingkeyboardhook_setCallback),
          binding::method("start", pendingkeyboardhook_start),
          binding::method("stop", pendingkeyboardhook_stop)};
}

std::vector<binding::PropertyRecord> mouse_hook_properties() {
  return {binding::constructor(binding::construct_instance<PendingMouseHook>),
          binding::method("restart", pendingmousehook_restart),
          binding::method("setMouseCallback", pendingmousehook_setMouseCallback),
          binding::method("start", pendingmousehook_start),
          binding::method("stop", pendingmousehook_stop)};
}

}  // namespace keyboard
