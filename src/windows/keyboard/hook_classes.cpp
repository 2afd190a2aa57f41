// KeyboardHook and MouseHook: thin front ends of the one engine. An instance holds nothing; its
// methods switch the hook's module-wide flag and drive the shared hook thread, and its listener
// setter replaces the module-wide listener slot. Collecting an instance disables its class's hook
// and sends the listener one last "dropped" event.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "module/binding.h"
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/instance.h"
#include "module/listener.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/hook_events.h"
#include "windows/keyboard/hook_thread.h"

namespace keyboard {

namespace {

using binding::CallInfo;
using binding::Result;

constexpr const char kHookDropped[] = "__HOOK_DROPPED__";
constexpr const char kMouseHookDropped[] = "__MOUSE_HOOK_DROPPED__";

// The engine's listener slot filled with a JavaScript listener: emitting queues without waiting.
template <class Event>
class JsListenerSink final : public EventSink<Event> {
 public:
  explicit JsListenerSink(binding::Listener<Event> listener) : listener_(std::move(listener)) {}
  void emit(Event event) override { listener_->emit(std::move(event)); }

 private:
  binding::Listener<Event> listener_;
};

// Wraps the listener and puts it in the slot; the previous one is released outside the lock. A
// listener that cannot be wrapped leaves the slot as it was.
template <class Event, class Shape>
Result<napi_value> replace_listener(napi_env env, napi_value function, std::mutex& lock,
                                    std::shared_ptr<EventSink<Event>>& slot) {
  BINDING_TRY(binding::Listener<Event> listener, (binding::create_literal_listener<Event, Shape>(env, function)));
  std::shared_ptr<EventSink<Event>> sink = std::make_shared<JsListenerSink<Event>>(std::move(listener));
  {
    std::lock_guard guard(lock);
    slot.swap(sink);
  }
  sink.reset();
  return binding::undefined_js_value(env);
}

// Queues `event` to the listener in the slot, if any, without waiting.
template <class Event>
void emit_to_slot(std::mutex& lock, const std::shared_ptr<EventSink<Event>>& slot, Event event) {
  std::shared_ptr<EventSink<Event>> listener;
  {
    std::lock_guard guard(lock);
    listener = slot;
  }
  if (listener) listener->emit(std::move(event));
}

struct KeyboardHook {
  static constexpr const char* kNativeName = "KeyboardHook";
  static constexpr napi_type_tag kTypeTag = binding::tags::kKeyboardHook;

  // finalize_keyboard_hook: the hook off for every instance, the threads stopped when unused, the
  // dropped event to the listener (which stays in its slot).
  void finalize(napi_env) {
    stop_hook(HookKind::Keyboard);
    EngineState& s = engine();
    emit_to_slot(s.keyboard_listener_lock, s.keyboard_listener,
                 KeyboardHookEvent{kHookDropped, kHookDropped, kHookDropped, false});
  }
};

struct MouseHook {
  static constexpr const char* kNativeName = "MouseHook";
  static constexpr napi_type_tag kTypeTag = binding::tags::kMouseHook;

  // finalize_mouse_hook: as finalize_keyboard_hook, for the mouse.
  void finalize(napi_env) {
    stop_hook(HookKind::Mouse);
    EngineState& s = engine();
    emit_to_slot(s.mouse_listener_lock, s.mouse_listener, MouseHookEvent{kMouseHookDropped, false, 0, 0});
  }
};

template <class T>
napi_value start_method(napi_env env, napi_callback_info info, HookKind kind) {
  return binding::run_method<T, 0>(env, info, [kind](napi_env e, T&, const CallInfo&) {
    start_hook(kind);
    return binding::bool_to_js_value(e, true);
  });
}

template <class T>
napi_value restart_method(napi_env env, napi_callback_info info, HookKind kind) {
  return binding::run_method<T, 0>(env, info, [kind](napi_env e, T&, const CallInfo&) {
    restart_hook(kind);
    return binding::bool_to_js_value(e, true);
  });
}

template <class T>
napi_value stop_method(napi_env env, napi_callback_info info, HookKind kind) {
  return binding::run_method<T, 0>(env, info, [kind](napi_env e, T&, const CallInfo&) {
    stop_hook(kind);
    return binding::undefined_js_value(e);
  });
}

napi_value keyboard_hook_start(napi_env env, napi_callback_info info) {
  return start_method<KeyboardHook>(env, info, HookKind::Keyboard);
}
napi_value keyboard_hook_restart(napi_env env, napi_callback_info info) {
  return restart_method<KeyboardHook>(env, info, HookKind::Keyboard);
}
napi_value keyboard_hook_stop(napi_env env, napi_callback_info info) {
  return stop_method<KeyboardHook>(env, info, HookKind::Keyboard);
}
napi_value keyboard_hook_set_callback(napi_env env, napi_callback_info info) {
  return binding::run_method<KeyboardHook, 1>(env, info, [](napi_env e, KeyboardHook&, const CallInfo& call) {
    EngineState& s = engine();
    return replace_listener<KeyboardHookEvent, KeyboardEventShape>(e, call.args[0], s.keyboard_listener_lock,
                                                                          s.keyboard_listener);
  });
}

napi_value mouse_hook_start(napi_env env, napi_callback_info info) {
  return start_method<MouseHook>(env, info, HookKind::Mouse);
}
napi_value mouse_hook_restart(napi_env env, napi_callback_info info) {
  return restart_method<MouseHook>(env, info, HookKind::Mouse);
}
napi_value mouse_hook_stop(napi_env env, napi_callback_info info) {
  return stop_method<MouseHook>(env, info, HookKind::Mouse);
}
napi_value mouse_hook_set_mouse_callback(napi_env env, napi_callback_info info) {
  return binding::run_method<MouseHook, 1>(env, info, [](napi_env e, MouseHook&, const CallInfo& call) {
    EngineState& s = engine();
    return replace_listener<MouseHookEvent, MouseEventShape>(e, call.args[0], s.mouse_listener_lock,
                                                                    s.mouse_listener);
  });
}

}  // namespace

std::vector<binding::PropertyRecord> keyboard_hook_properties() {
  return {binding::constructor(binding::construct_instance<KeyboardHook>),
          binding::method("restart", keyboard_hook_restart),
          binding::method("setCallback", keyboard_hook_set_callback),
          binding::method("start", keyboard_hook_start),
          binding::method("stop", keyboard_hook_stop)};
}

std::vector<binding::PropertyRecord> mouse_hook_properties() {
  return {binding::constructor(binding::construct_instance<MouseHook>),
          binding::method("restart", mouse_hook_restart),
          binding::method("setMouseCallback", mouse_hook_set_mouse_callback),
          binding::method("start", mouse_hook_start),
          binding::method("stop", mouse_hook_stop)};
}

}  // namespace keyboard
