// JavaScript listeners that native threads emit events to. A listener is wrapped in a Node-API
// thread-safe function with an unlimited queue; any thread may queue a payload without waiting, and
// on the JavaScript thread each payload becomes one event value passed to the listener.
#pragma once

#include <node_api.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "module/binding.h"

namespace binding {

namespace listener_detail {
class TextTable;

// Events queued to one listener and not yet handed to the JavaScript thread, in blocks of kBlock.
// Emitting threads append under the lock; the JavaScript thread takes everything queued at once, so
// the two meet once per batch rather than once per event. Emptied blocks come back for reuse, so a
// steady stream of events allocates nothing and a burst never moves the events queued before it.
template <class P>
struct EventQueue {
  static constexpr size_t kBlock = 128;
  static constexpr size_t kSpareBlocks = 8;
  using Block = std::vector<P>;

  // Appends one event; true when the thread-safe function must be called (nothing on its way).
  bool push(P&& event) {
    std::lock_guard guard(lock);
    if (pending.empty() || pending.back().size() == kBlock) {
      if (spare.empty()) {
        pending.emplace_back().reserve(kBlock);
      } else {
        pending.push_back(std::move(spare.back()));
        spare.pop_back();
      }
    }
    pending.back().push_back(std::move(event));
    return !std::exchange(scheduled, true);
  }

  std::mutex lock;
  std::vector<Block> pending;
  std::vector<Block> spare;  // empty blocks with their storage
  // A call of the thread-safe function is on its way (or running) that will take `pending`.
  bool scheduled = false;
  // The handle's last owner let go while a call was on its way: the JavaScript thread releases
  // the thread-safe function once it has delivered everything, so that the events still queued
  // keep coming in calls of their own like the others.
  bool release_deferred = false;
};
}  // namespace listener_detail

// How a listener is called: with the event as its only argument, or with (null, event).
enum class ListenerShape { EventOnly, NullThenEvent };

// The part of a listener handle that does not depend on the payload type.
class ListenerCore {
 public:
  ListenerCore();
  ListenerCore(const ListenerCore&) = delete;
  ListenerCore& operator=(const ListenerCore&) = delete;
  // Releases the thread-safe function unless the host has already finalized it; while events are
  // still on their way the JavaScript thread releases it once it has delivered them.
  ~ListenerCore();

  bool aborted() const;

  // The function and its aborted flag. Shared with the thread-safe function's finalizer, which
  // marks it aborted under the write lock; emitting and the final release hold the read lock, so
  // neither can touch a function the host is finalizing.
  struct State {
    mutable std::shared_mutex lock;
    bool aborted = false;
    napi_threadsafe_function function = nullptr;
  };

 protected:
  template <class P, auto Build, ListenerShape Shape>
  friend struct ListenerFactory;
  template <class P, class Shape, ListenerShape Call>
  friend struct LiteralListenerFactory;
  // After the host answered napi_closing it has counted this handle out: it is not released again.
  void mark_aborted();
  std::shared_ptr<State> state_;
  // Set when the JavaScript thread will release the function instead of the destructor.
  bool release_handed_over_ = false;
};

// A listener of events of type Payload. Shared by reference count between its owner and the threads
// that emit to it; the last reference releases the thread-safe function.
template <class Payload>
class ListenerHandle : public ListenerCore {
 public:
  ListenerHandle() : queue_(std::make_shared<listener_detail::EventQueue<Payload>>()) {}
  ~ListenerHandle() {
    std::lock_guard queued(queue_->lock);
    if (queue_->scheduled) release_handed_over_ = queue_->release_deferred = true;
  }

  // Queues one event; never waits. Returns napi_ok, napi_closing (aborted, event dropped) or the
  // status of a failed call of the thread-safe function (the event stays queued for the next emit
  // to hand over). The thread-safe function is called only when the queue had nothing on its way
  // to the JavaScript thread.
  napi_status emit(Payload payload) {
    napi_status status = napi_ok;
    {
      std::shared_lock guard(state_->lock);
      if (state_->aborted || state_->function == nullptr) return napi_closing;
      if (!queue_->push(std::move(payload))) return napi_ok;
      status = napi_call_threadsafe_function(state_->function, nullptr, napi_tsfn_nonblocking);
      if (status != napi_ok) {
        std::lock_guard queued(queue_->lock);
        queue_->scheduled = false;
      }
    }
    if (status == napi_closing) mark_aborted();
    return status;
  }

 private:
  template <class P, auto Build, ListenerShape Shape>
  friend struct ListenerFactory;
  template <class P, class Shape, ListenerShape Call>
  friend struct LiteralListenerFactory;
  std::shared_ptr<listener_detail::EventQueue<Payload>> queue_;
};

template <class Payload>
using Listener = std::shared_ptr<ListenerHandle<Payload>>;

// Builds the event value of one payload on the JavaScript thread.
template <class Payload>
using EventBuilder = Result<napi_value> (*)(napi_env env, Payload& payload);

// Wraps `function` as a listener whose events are built by `Build`. Fails with the status Node-API
// gives and "Create threadsafe function in listener creation failed" (a non-function, for one).
template <class Payload, EventBuilder<Payload> Build, ListenerShape Shape = ListenerShape::EventOnly>
Result<Listener<Payload>> create_listener(napi_env env, napi_value function);

// An event object made in JavaScript, for listeners on a hot path. `Shape` gives
//   static constexpr const char* kNames[N];   // the event's properties, in order (identifiers)
//   static constexpr bool kTexts[N];           // which of them are texts
//   static constexpr const char* kAssignedLast;  // optional: a property set after them, or not at all
//   static Result<void> values(napi_env, Payload&, listener_detail::TextTable&, napi_value* out);
// `values` gives the values in order, each text through the table (made once per listener into a
// JavaScript string and then passed as its index, so that a repeated key name costs no new string),
// then, with kAssignedLast, that property's value or undefined for none.
// The listener is wrapped once, when it is set, in a function that puts the values in an object
// literal { name: value, ... }, assigns kAssignedLast unless its value is undefined, and calls the
// listener with it (or with null and it, as `Call` says), `this` undefined; the thread-safe
// function calls that wrapper with the values. The event is the same object a builder making it
// with create_js_object_with_properties (and set_property for kAssignedLast) gives: own, writable,
// enumerable, configurable data properties in that order, without a property lookup or definition
// per event in native code. When `values` fails, the listener receives the Error alone instead, as
// with a builder.
template <class Payload, class Shape, ListenerShape Call = ListenerShape::EventOnly>
Result<Listener<Payload>> create_literal_listener(napi_env env, napi_value function);

}  // namespace binding

#include "module/listener_impl.h"
