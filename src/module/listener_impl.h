// Templates behind create_listener: the thread-safe function's JavaScript-thread callback for one
// payload type, event builder and call shape. Included by listener.h only.
#pragma once

#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <string>

namespace binding {

namespace listener_detail {

// Creates the thread-safe function of `state` over `function`. The finalizer marks the state
// aborted. Fails with the status Node-API gives and the creation step's message.
// `context`, when given, is handed to `call_js` and freed by `free_context` when the host
// finalizes the function.
Result<void> create_function(napi_env env, napi_value function, const std::shared_ptr<ListenerCore::State>& state,
                             napi_threadsafe_function_call_js call_js, void* context = nullptr,
                             void (*free_context)(napi_env, void*) = nullptr);

// Calls the listener with its event (or with the Error the failed build gives) and hands anything
// it throws to the host as an uncaught exception.
void deliver(napi_env env, napi_value function, Result<napi_value> event, ListenerShape shape);

// Live handles in the process, for leak accounting in the tests.
size_t live_count();

// The texts of one literal listener, used on the JavaScript thread only: each text is made into a
// JavaScript string once and kept in an array the wrapper holds; an event then carries its index.
// Past kMaxTexts different texts, events carry their strings themselves.
class TextTable {
 public:
  static constexpr size_t kMaxTexts = 4096;
  static constexpr size_t kSlots = 8;
  explicit TextTable(napi_ref texts) : texts_(texts) {}
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;
  ~TextTable();
  // The text's index as a number, or the string itself; `slot` is the property's position.
  Result<napi_value> get(napi_env env, std::string_view text, size_t slot);

 private:
  friend void free_text_table(napi_env env, void* context);
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Ids = std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>>;
  Ids ids_;
  const Ids::value_type* last_[kSlots] = {};  // elements stay in place as others are added
  napi_ref texts_;
};
void free_text_table(napi_env env, void* context);

// The wrapper of create_literal_listener: `function` wrapped by a function made from `names`
// (identifiers; the failure value comes after them); values of the names flagged in `texts` may
// come as indices into the text table made in `*table`. Fails with the status Node-API gives.
Result<napi_value> wrap_in_literal(napi_env env, napi_value function, const char* const* names, const bool* texts,
                                   size_t count, TextTable** table);
// Calls the wrapper with `argc` values and hands anything the listener throws to the host as an
// uncaught exception.
void deliver_values(napi_env env, napi_value wrapper, size_t argc, const napi_value* values);
// The value a failed event build hands to the listener (the exception it left pending, or its Error).
napi_value failed_event_value(napi_env env, const BindingError& error);

}  // namespace listener_detail

template <class P, class Shape>
struct LiteralListenerFactory {
  static constexpr size_t kCount = std::size(Shape::kNames);

  static void call_js(napi_env env, napi_value wrapper, void* context, void* data) {
    std::unique_ptr<P> payload(static_cast<P*>(data));
    if (env == nullptr || wrapper == nullptr || payload == nullptr) return;
    try {
      napi_value values[kCount + 1] = {};
      Result<void> made = Shape::values(env, *payload, *static_cast<listener_detail::TextTable*>(context), values);
      if (made.ok()) {
        listener_detail::deliver_values(env, wrapper, kCount, values);
      } else {
        napi_value undefined = nullptr;
        napi_get_undefined(env, &undefined);
        for (napi_value& value : values) value = undefined;
        values[kCount] = listener_detail::failed_event_value(env, made.error());
        listener_detail::deliver_values(env, wrapper, kCount + 1, values);
      }
    } catch (const std::exception& fault) {
      fatal(std::string("fault in a listener event: ") + fault.what());
    } catch (...) {
      fatal("fault in a listener event");
    }
  }

  static Result<Listener<P>> create(napi_env env, napi_value function) {
    static_assert(std::size(Shape::kTexts) == kCount);
    listener_detail::TextTable* table = nullptr;
    BINDING_TRY(napi_value wrapper,
                listener_detail::wrap_in_literal(env, function, Shape::kNames, Shape::kTexts, kCount, &table));
    auto handle = std::make_shared<ListenerHandle<P>>();
    auto created = listener_detail::create_function(env, wrapper, handle->state_, &call_js, table,
                                                    &listener_detail::free_text_table);
    if (!created.ok()) {
      listener_detail::free_text_table(env, table);
      return std::move(created.error());
    }
    return handle;
  }
};

template <class P, auto Build, ListenerShape Shape>
struct ListenerFactory {
  // Called by Node-API on the JavaScript thread once per queued payload; the payload is ours. At
  // teardown it comes without an environment or function: the payload is only freed then.
  static void call_js(napi_env env, napi_value function, void* /*context*/, void* data) {
    std::unique_ptr<P> payload(static_cast<P*>(data));
    if (env == nullptr || function == nullptr || payload == nullptr) return;
    try {
      Result<napi_value> event = Build(env, *payload);
      listener_detail::deliver(env, function, std::move(event), Shape);
    } catch (const std::exception& fault) {
      fatal(std::string("fault in a listener event: ") + fault.what());
    } catch (...) {
      fatal("fault in a listener event");
    }
  }

  static Result<Listener<P>> create(napi_env env, napi_value function) {
    auto handle = std::make_shared<ListenerHandle<P>>();
    BINDING_CHECK(listener_detail::create_function(env, function, handle->state_, &call_js));
    return handle;
  }
};

template <class Payload, EventBuilder<Payload> Build, ListenerShape Shape>
Result<Listener<Payload>> create_listener(napi_env env, napi_value function) {
  return ListenerFactory<Payload, Build, Shape>::create(env, function);
}

template <class Payload, class Shape>
Result<Listener<Payload>> create_literal_listener(napi_env env, napi_value function) {
  return LiteralListenerFactory<Payload, Shape>::create(env, function);
}

}  // namespace binding
