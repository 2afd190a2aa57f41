#include "module/listener.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace binding {

namespace {

// The async resource name of every listener's thread-safe function.
constexpr const char kResourceName[] = "desktop_native_listener";

std::atomic<size_t> g_live_handles{0};

// The thread-safe function's finalizer, on the JavaScript thread once the host finalizes it (after
// the last release has drained the queue, or at teardown): later emits drop their payloads, what is
// still queued is dropped, and the final release calls nothing.
void finalize_threadsafe_callback(napi_env env, void* finalize_data, void*) {
  std::unique_ptr<listener_detail::DeliveryBase> delivery(static_cast<listener_detail::DeliveryBase*>(finalize_data));
  {
    std::unique_lock guard(delivery->state->lock);
    delivery->state->aborted = true;
  }
  delivery->drop_queued();
  if (delivery->free_context) delivery->free_context(env, delivery->context);
}

// Hands `error` to the host as an uncaught exception; only Ok and PendingException (the host can no
// longer run JavaScript) are acceptable answers.
void raise_uncaught(napi_env env, napi_value error) {
  napi_status status = napi_fatal_exception(env, error);
  if (status != napi_ok && status != napi_pending_exception)
    fatal(std::string("Fatal exception in threadsafe function failed: ") + status_name(status));
}

void handle_listener_call_status(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  if (status == napi_pending_exception) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) fatal("Get and clear last exception failed");
    raise_uncaught(env, exception);
    return;
  }
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  static constexpr const char kMessage[] = "Call JavaScript callback failed in threadsafe function";
  if (napi_create_string_utf8(env, status_name(status), NAPI_AUTO_LENGTH, &code) != napi_ok ||
      napi_create_string_utf8(env, kMessage, NAPI_AUTO_LENGTH, &message) != napi_ok ||
      napi_create_error(env, code, message, &error) != napi_ok)
    fatal(std::string(kMessage) + ": " + status_name(status));
  raise_uncaught(env, error);
}

// The value a failed build hands to the listener: the exception it left pending, or its Error.
napi_value failed_event(napi_env env, const BindingError& error) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) return exception;
  }
  Result<napi_value> value = error_to_js_value(env, error);
  if (!value.ok()) fatal("Create error of a failed listener event failed: " + value.error().message);
  return value.value();
}

}  // namespace

ListenerCore::ListenerCore() : state_(std::make_shared<State>()) { ++g_live_handles; }

ListenerCore::~ListenerCore() {
  if (!release_handed_over_) listener_detail::release_function(state_);
  --g_live_handles;
}

void ListenerCore::mark_aborted() {
  std::unique_lock guard(state_->lock);
  state_->aborted = true;
}

bool ListenerCore::aborted() const {
  std::shared_lock guard(state_->lock);
  return state_->aborted;
}

namespace listener_detail {

Result<void> create_function(napi_env env, napi_value function, DeliveryBase* delivery,
                             napi_threadsafe_function_call_js call_js) {
  std::unique_ptr<DeliveryBase> owned(delivery);
  auto fail = [&](napi_status status, const char* message) -> Result<void> {
    if (owned->free_context) owned->free_context(env, owned->context);
    return new_error(status, message);
  };
  napi_value name = nullptr;
  napi_status status = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
  if (status != napi_ok) return fail(status, "Create string utf8 in listener creation failed");
  napi_threadsafe_function created = nullptr;
  status = napi_create_threadsafe_function(env, function, nullptr, name, 0, 1, delivery, finalize_threadsafe_callback,
                                           delivery, call_js, &created);
  if (status != napi_ok) return fail(status, "Create threadsafe function in listener creation failed");
  owned.release();  // the finalizer's from here on
  std::shared_ptr<ListenerCore::State> state = delivery->state;
  std::unique_lock guard(state->lock);
  state->function = created;
  return {};
}

void release_function(const std::shared_ptr<ListenerCore::State>& state) {
  std::shared_lock guard(state->lock);
  if (!state->aborted && state->function != nullptr) {
    napi_status status = napi_release_threadsafe_function(state->function, napi_tsfn_release);
    if (status != napi_ok) fatal(std::string("Threadsafe Function release failed ") + status_name(status));
  }
}

EventScope::EventScope(napi_env env) : env_(env) {
  napi_status status = napi_open_handle_scope(env, &scope_);
  if (status != napi_ok) fatal(std::string("Open handle scope of a listener event failed: ") + status_name(status));
}

EventScope::~EventScope() {
  bool pending = false;
  if (napi_is_exception_pending(env_, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env_, &exception) != napi_ok) fatal("Get and clear last exception failed");
    raise_uncaught(env_, exception);
  }
  napi_status status = napi_close_handle_scope(env_, scope_);
  if (status != napi_ok) fatal(std::string("Close handle scope of a listener event failed: ") + status_name(status));
}

napi_status call_again(const std::shared_ptr<ListenerCore::State>& state) {
  // The JavaScript thread is inside a call of this function, so the host has not finalized it.
  napi_status status = napi_call_threadsafe_function(state->function, nullptr, napi_tsfn_nonblocking);
  if (status == napi_closing) {
    std::unique_lock guard(state->lock);
    state->aborted = true;
  }
  return status;
}

void deliver(napi_env env, napi_value function, Result<napi_value> event, ListenerShape shape) {
  napi_value self = nullptr;
  napi_status status = napi_get_undefined(env, &self);
  if (status != napi_ok) {
    handle_listener_call_status(env, status);
    return;
  }
  napi_value args[2] = {nullptr, nullptr};
  size_t argc = 1;
  if (!event.ok()) {
    args[0] = failed_event(env, event.error());
  } else if (shape == ListenerShape::NullThenEvent) {
    status = napi_get_null(env, &args[0]);
    if (status != napi_ok) {
      handle_listener_call_status(env, status);
      return;
    }
    args[1] = event.value();
    argc = 2;
  } else {
    args[0] = event.value();
  }
  // What the listener returns is never looked at.
  napi_value ignored = nullptr;
  handle_listener_call_status(env, napi_call_function(env, self, function, argc, args, &ignored));
}

size_t live_count() { return g_live_handles.load(); }

napi_value failed_event_value(napi_env env, const BindingError& error) { return failed_event(env, error); }

TextTable::~TextTable() = default;

Result<napi_value> TextTable::get(napi_env env, std::string_view text, size_t slot) {
  napi_value out = nullptr;
  // Texts come again and again (a key's down and up carry the same names): the one found last for
  // this property is tried first.
  const Ids::value_type*& last = last_[slot < kSlots ? slot : 0];
  if (last != nullptr && last->first == text) {
    napi_status status = napi_create_uint32(env, last->second, &out);
    if (status != napi_ok) return new_error(status, "Failed to convert native type `u32` into napi value");
    return out;
  }
  if (auto it = ids_.find(text); it != ids_.end()) {
    last = &*it;
    napi_status status = napi_create_uint32(env, it->second, &out);
    if (status != napi_ok) return new_error(status, "Failed to convert native type `u32` into napi value");
    return out;
  }
  BINDING_TRY(napi_value string, str_to_js_value(env, text));
  if (ids_.size() >= kMaxTexts) return string;
  napi_value texts = nullptr;
  const uint32_t id = static_cast<uint32_t>(ids_.size());
  napi_status status = napi_get_reference_value(env, texts_, &texts);
  if (status == napi_ok) status = napi_set_element(env, texts, id, string);
  if (status != napi_ok) return string;  // not kept: this event carries the text itself
  ids_.emplace(std::string(text), id);
  status = napi_create_uint32(env, id, &out);
  if (status != napi_ok) return new_error(status, "Failed to convert native type `u32` into napi value");
  return out;
}

void free_text_table(napi_env env, void* context) {
  auto* table = static_cast<TextTable*>(context);
  if (env != nullptr && table->texts_ != nullptr) napi_delete_reference(env, table->texts_);
  delete table;
}

Result<napi_value> wrap_in_literal(napi_env env, napi_value function, const char* const* names, const bool* texts,
                                   size_t count, const char* assigned_last, ListenerShape call, TextTable** table) {
  // (function (listener, texts) { 'use strict'; return function (v0, v1, last, failed) {
  //    if (failed !== undefined) return void listener(failed);
  //    const event = { a: typeof v0 === 'number' ? texts[v0] : v0, b: v1 };
  //    if (last !== undefined) event.c = last;
  //    listener(null, event); }; })
  std::string params;
  std::string literal;
  for (size_t i = 0; i < count; ++i) {
    std::string v(1, 'v');
    v.append(std::to_string(i));
    params.append(v).append(", ");
    if (i) literal.append(", ");
    literal.append(names[i]).append(": ");
    if (texts[i])
      literal.append("(typeof ").append(v).append(" === 'number' ? texts[").append(v).append("] : ").append(v).append(")");
    else
      literal.append(v);
  }
  std::string source = "(function (listener, texts) { 'use strict'; return function (";
  source.append(params);
  if (assigned_last != nullptr) source.append("last, ");
  source.append("failed) { if (failed !== undefined) return void listener(failed); const event = { ");
  source.append(literal).append(" }; ");
  if (assigned_last != nullptr) source.append("if (last !== undefined) event.").append(assigned_last).append(" = last; ");
  source.append(call == ListenerShape::NullThenEvent ? "listener(null, event); }; })" : "listener(event); }; })");
  napi_value script = nullptr;
  napi_value factory = nullptr;
  napi_value self = nullptr;
  napi_value wrapper = nullptr;
  napi_status status = napi_create_string_utf8(env, source.data(), source.size(), &script);
  if (status == napi_ok) status = napi_run_script(env, script, &factory);
  if (status == napi_ok) status = napi_get_undefined(env, &self);
  if (status == napi_ok) {
    // A listener that is not a function fails as the thread-safe function's creation would.
    napi_valuetype type = napi_undefined;
    status = napi_typeof(env, function, &type);
    if (status == napi_ok && type != napi_function) status = napi_invalid_arg;
  }
  napi_value args[2] = {function, nullptr};
  napi_ref texts_ref = nullptr;
  if (status == napi_ok) status = napi_create_array(env, &args[1]);
  if (status == napi_ok) status = napi_create_reference(env, args[1], 1, &texts_ref);
  if (status == napi_ok) status = napi_call_function(env, self, factory, 2, args, &wrapper);
  if (status != napi_ok) {
    if (texts_ref != nullptr) napi_delete_reference(env, texts_ref);
    return new_error(status, "Create threadsafe function in listener creation failed");
  }
  *table = new TextTable(texts_ref);
  return wrapper;
}

void deliver_values(napi_env env, napi_value wrapper, size_t argc, const napi_value* values) {
  napi_value self = nullptr;
  napi_status status = napi_get_undefined(env, &self);
  napi_value ignored = nullptr;
  if (status == napi_ok) status = napi_call_function(env, self, wrapper, argc, values, &ignored);
  handle_listener_call_status(env, status);
}

}  // namespace listener_detail

}  // namespace binding
