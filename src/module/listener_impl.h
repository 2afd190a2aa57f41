// Templates behind create_listener: the thread-safe function's JavaScript-thread callback for one
// payload type, event builder and call shape. Included by listener.h only.
#pragma once

#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace binding {

namespace listener_detail {

// What the thread-safe function's callbacks share for one listener: its finalize data and its
// context. The finalizer marks the state aborted, drops what is still queued, frees `context` with
// `free_context` and then this.
struct DeliveryBase {
  explicit DeliveryBase(std::shared_ptr<ListenerCore::State> shared) : state(std::move(shared)) {}
  DeliveryBase(const DeliveryBase&) = delete;
  DeliveryBase& operator=(const DeliveryBase&) = delete;
  virtual ~DeliveryBase() = default;
  virtual void drop_queued() = 0;

  std::shared_ptr<ListenerCore::State> state;
  void* context = nullptr;
  void (*free_context)(napi_env, void*) = nullptr;
};

// Releases the thread-safe function unless the host has already finalized it.
void release_function(const std::shared_ptr<ListenerCore::State>& state);

// Asks for one more call of the thread-safe function, from the JavaScript thread. Anything but
// napi_ok means the function is closing (its last owner let go, or the host is tearing it down).
napi_status call_again(const std::shared_ptr<ListenerCore::State>& state);

// The handle scope of one event. Closing it first hands an exception the event left pending to the
// host as uncaught, as the host does after any call of a thread-safe function.
class EventScope {
 public:
  explicit EventScope(napi_env env);
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
  ~EventScope();

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

// The JavaScript thread's side of a listener's queue: it takes the whole queue at once and delivers
// up to kPerCall events per call of the thread-safe function, each in its own handle scope, asking
// for another call while more are queued, so that other work of the event loop still gets its turn
// during a long burst. The host runs pending microtasks after each call: a lone event (key input,
// audio blocks) has a call of its own, the events of a burst share one.
template <class P>
struct Delivery final : DeliveryBase {
  using Block = typename EventQueue<P>::Block;

  Delivery(std::shared_ptr<ListenerCore::State> shared, std::shared_ptr<EventQueue<P>> events)
      : DeliveryBase(std::move(shared)), queue(std::move(events)) {}

  void drop_queued() override {
    std::vector<Block> dropped;
    {
      std::lock_guard guard(queue->lock);
      dropped.swap(queue->pending);
    }
    taken.clear();
    emptied.clear();
    block = next = 0;
  }

  // Whether an event is ready in `taken`; takes the queue when `taken` is used up, handing the
  // emptied blocks back. When nothing is queued, the next emit calls the thread-safe function again
  // (and a release left to this thread happens now).
  bool ready() {
    for (; block < taken.size(); ++block, next = 0) {
      if (next < taken[block].size()) return true;
      taken[block].clear();
      emptied.push_back(std::move(taken[block]));
    }
    taken.clear();
    block = 0;
    std::vector<Block> excess;  // freed outside the lock
    bool release = false;
    {
      std::lock_guard guard(queue->lock);
      for (Block& b : emptied) (queue->spare.size() < EventQueue<P>::kSpareBlocks ? queue->spare : excess).push_back(std::move(b));
      emptied.clear();
      if (!queue->pending.empty()) {
        taken.swap(queue->pending);
        return true;
      }
      release = idle_locked();
    }
    if (release) release_function(state);
    return false;
  }

  // Nothing left to deliver: the next emit calls the thread-safe function again. True when the
  // release of the function was left to this thread.
  bool idle_locked() {
    queue->scheduled = false;
    return std::exchange(queue->release_deferred, false);
  }

  static constexpr size_t kPerCall = 16;

  // Delivers up to kPerCall events with `deliver_one(P&)`, then asks for another call while more are
  // queued; should the function be closing, delivers the rest in this call.
  template <class F>
  void run(napi_env env, F&& deliver_one) {
    size_t left = kPerCall;
    bool closing = false;
    while (ready()) {
      {
        P payload = std::move(taken[block][next++]);
        EventScope scope(env);
        deliver_one(payload);
      }
      if (closing || --left > 0) continue;
      if (!ready()) return;
      if (call_again(state) == napi_ok) return;
      closing = true;
    }
  }

  std::shared_ptr<EventQueue<P>> queue;
  // JavaScript thread only: the blocks taken, the next event in them, blocks to hand back.
  std::vector<Block> taken;
  size_t block = 0;
  size_t next = 0;
  std::vector<Block> emptied;
};

// Creates the thread-safe function over `function`, with `delivery` (owned from here on, freed
// by the finalizer or on failure) as its finalize data and context. Fails with the status Node-API
// gives and the creation step's message.
Result<void> create_function(napi_env env, napi_value function, DeliveryBase* delivery,
                             napi_threadsafe_function_call_js call_js);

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
// (identifiers), then `assigned_last` (an identifier, or null for none), then the failure value;
// values of the names flagged in `texts` may come as indices into the text table made in `*table`.
// Fails with the status Node-API gives.
Result<napi_value> wrap_in_literal(napi_env env, napi_value function, const char* const* names, const bool* texts,
                                   size_t count, const char* assigned_last, ListenerShape call, TextTable** table);

template <class Shape>
constexpr const char* assigned_last_of() {
  if constexpr (requires { Shape::kAssignedLast; })
    return Shape::kAssignedLast;
  else
    return nullptr;
}
// Calls the wrapper with `argc` values and hands anything the listener throws to the host as an
// uncaught exception.
void deliver_values(napi_env env, napi_value wrapper, size_t argc, const napi_value* values);
// The value a failed event build hands to the listener (the exception it left pending, or its Error).
napi_value failed_event_value(napi_env env, const BindingError& error);

}  // namespace listener_detail

template <class P, class Shape, ListenerShape Call>
struct LiteralListenerFactory {
  static constexpr size_t kCount = std::size(Shape::kNames);
  static constexpr const char* kAssignedLast = listener_detail::assigned_last_of<Shape>();
  // The values the wrapper takes before the failure value.
  static constexpr size_t kValues = kCount + (kAssignedLast != nullptr ? 1 : 0);

  // Called by Node-API on the JavaScript thread. At teardown it comes without an environment or
  // function: what is still queued is freed with the queue then.
  static void call_js(napi_env env, napi_value wrapper, void* context, void* /*data*/) {
    if (env == nullptr || wrapper == nullptr) return;
    auto& delivery = *static_cast<listener_detail::Delivery<P>*>(context);
    auto& texts = *static_cast<listener_detail::TextTable*>(delivery.context);
    try {
      delivery.run(env, [&](P& payload) {
        napi_value values[kValues + 1] = {};
        Result<void> made = Shape::values(env, payload, texts, values);
        if (made.ok()) {
          listener_detail::deliver_values(env, wrapper, kValues, values);
        } else {
          napi_value undefined = nullptr;
          napi_get_undefined(env, &undefined);
          for (napi_value& value : values) value = undefined;
          values[kValues] = listener_detail::failed_event_value(env, made.error());
          listener_detail::deliver_values(env, wrapper, kValues + 1, values);
        }
      });
    } catch (const std::exception& fault) {
      fatal(std::string("fault in a listener event: ") + fault.what());
    } catch (...) {
      fatal("fault in a listener event");
    }
  }

  static Result<Listener<P>> create(napi_env env, napi_value function) {
    static_assert(std::size(Shape::kTexts) == kCount);
    listener_detail::TextTable* table = nullptr;
    BINDING_TRY(napi_value wrapper, listener_detail::wrap_in_literal(env, function, Shape::kNames, Shape::kTexts, kCount,
                                                                     kAssignedLast, Call, &table));
    auto handle = std::make_shared<ListenerHandle<P>>();
    auto* delivery = new listener_detail::Delivery<P>(handle->state_, handle->queue_);
    delivery->context = table;
    delivery->free_context = &listener_detail::free_text_table;
    BINDING_CHECK(listener_detail::create_function(env, wrapper, delivery, &call_js));
    return handle;
  }
};

template <class P, auto Build, ListenerShape Shape>
struct ListenerFactory {
  // Called by Node-API on the JavaScript thread. At teardown it comes without an environment or
  // function: what is still queued is freed with the queue then.
  static void call_js(napi_env env, napi_value function, void* context, void* /*data*/) {
    if (env == nullptr || function == nullptr) return;
    auto& delivery = *static_cast<listener_detail::Delivery<P>*>(context);
    try {
      delivery.run(env, [&](P& payload) {
        Result<napi_value> event = Build(env, payload);
        listener_detail::deliver(env, function, std::move(event), Shape);
      });
    } catch (const std::exception& fault) {
      fatal(std::string("fault in a listener event: ") + fault.what());
    } catch (...) {
      fatal("fault in a listener event");
    }
  }

  static Result<Listener<P>> create(napi_env env, napi_value function) {
    auto handle = std::make_shared<ListenerHandle<P>>();
    BINDING_CHECK(listener_detail::create_function(
        env, function, new listener_detail::Delivery<P>(handle->state_, handle->queue_), &call_js));
    return handle;
  }
};

template <class Payload, EventBuilder<Payload> Build, ListenerShape Shape>
Result<Listener<Payload>> create_listener(napi_env env, napi_value function) {
  return ListenerFactory<Payload, Build, Shape>::create(env, function);
}

template <class Payload, class Shape, ListenerShape Call>
Result<Listener<Payload>> create_literal_listener(napi_env env, napi_value function) {
  return LiteralListenerFactory<Payload, Shape, Call>::create(env, function);
}

}  // namespace binding
