#include "windows/keyboard/mouse_proc.h"

#include "windows/keyboard/alt_rules.h"

#include <memory>
#include <string>

namespace keyboard {

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }
}  // namespace

std::optional<MouseButtonEvent> mouse_button_of(WPARAM message, DWORD mouse_data) {
  const std::string_view x_button = HIWORD(mouse_data) == 1 ? "XButton1" : "XButton2";
  switch (message) {
    case WM_LBUTTONDOWN:
      return MouseButtonEvent{"LeftButton", true};
    case WM_LBUTTONUP:
      return MouseButtonEvent{"LeftButton", false};
    case WM_RBUTTONDOWN:
      return MouseButtonEvent{"RightButton", true};
    case WM_RBUTTONUP:
      return MouseButtonEvent{"RightButton", false};
    case WM_MBUTTONDOWN:
      return MouseButtonEvent{"MiddleButton", true};
    case WM_MBUTTONUP:
      return MouseButtonEvent{"MiddleButton", false};
    case WM_XBUTTONDOWN:
      return MouseButtonEvent{x_button, true};
    case WM_XBUTTONUP:
      return MouseButtonEvent{x_button, false};
    default:
      return std::nullopt;
  }
}

LRESULT mouse_procedure(EngineState& state, int code, WPARAM wparam, const MSLLHOOKSTRUCT* record) {
  const LPARAM lparam = reinterpret_cast<LPARAM>(record);
  state.last_input_ms.store(unix_time_ms());
  if (code != 0) return CallNextHookEx(nullptr, code, wparam, lparam);
  const auto pass = [&] { return CallNextHookEx(nullptr, 0, wparam, lparam); };
  if (!state.mouse_enabled.load()) return pass();
  // The module's own input (a press replayed after a withheld Alt) was reported as it came.
  if (record->dwExtraInfo == static_cast<ULONG_PTR>(kInjectedInputTag)) return pass();

  const std::optional<MouseButtonEvent> button = mouse_button_of(wparam, record->mouseData);
  if (!button) return pass();

  bool block;
  {
    std::lock_guard lock(state.mouse_buttons_lock);
    block = state.mouse_intercept_buttons.find(button->name) != state.mouse_intercept_buttons.end();
  }
  const int32_t x = record->pt.x;
  const int32_t y = record->pt.y;
  if (state.debug())
    debug_log(state, "mouse",
              "button=" + std::string(button->name) + ", pressed=" + flag(button->pressed) + ", x=" + std::to_string(x) +
                  ", y=" + std::to_string(y) + ", block=" + flag(block));

  std::shared_ptr<EventSink<MouseHookEvent>> listener;
  {
    std::lock_guard lock(state.mouse_listener_lock);
    listener = state.mouse_listener;
  }
  if (listener) listener->emit(MouseHookEvent{std::string(button->name), button->pressed, x, y});
  listener.reset();

  if (block) return 1;
  if (button->pressed && apply_alt_rules_to_button_press(state, wparam, record->mouseData) == Verdict::Swallow) return 1;
  return pass();
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  return mouse_procedure(engine(), code, wparam, reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam));
}

}  // namespace keyboard
