// JavaScript listeners that native threads emit events to. A listener is wrapped in a Node-API
// thread-safe function with an unlimited queue; any thread may queue a payload without waiting, and
// on the JavaScript thread each payload becomes one event value passed to the listener.
#pragma once

#include <node_api.h>

#include <memory>
#include <shared_mutex>

#include "module/binding.h"

namespace binding {

// How a listener is called: with the event as its only argument, or with (null, event).
enum class ListenerShape { EventOnly, NullThenEvent };

// The part of a listener handle that does not depend on the payload type.
class ListenerCore {
 public:
  ListenerCore();
  ListenerCore(const ListenerCore&) = delete;
  ListenerCore& operator=(const ListenerCore&) = delete;
  // Releases the thread-safe function unless the host has already finalized it.
  ~ListenerCore();

  // Queues one boxed payload without waiting. An aborted handle reports napi_closing; on any status
  // other than napi_ok the caller still owns the payload.
  napi_status queue(void* boxed);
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
  std::shared_ptr<State> state_;
};

// A listener of events of type Payload. Shared by reference count between its owner and the threads
// that emit to it; the last reference releases the thread-safe function.
template <class Payload>
class ListenerHandle : public ListenerCore {
 public:
  // Queues one event; never waits. Returns napi_ok, napi_closing (aborted, event dropped) or the
  // status of a failed queueing (event dropped).
  napi_status emit(Payload payload) {
    auto* boxed = new Payload(std::move(payload));
    napi_status status = queue(boxed);
    if (status != napi_ok) delete boxed;
    return status;
  }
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

}  // namespace binding

#include "module/listener_impl.h"
