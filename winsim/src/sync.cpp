#include <memory>
#include <vector>

#include "winsim/control.h"
#include "winsim/windows.h"

namespace {

constexpr const char* kEventKind = "Event";

// Guarded by winsim's clock lock (change_under_clock / wait_on_clock).
struct EventObject {
  bool manual_reset = false;
  bool signalled = false;
};

std::shared_ptr<EventObject> event_of(HANDLE handle) {
  return std::static_pointer_cast<EventObject>(winsim::detail::handle_object(handle, kEventKind));
}

DWORD wait_for_events(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventW(void*, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  WINSIM_FAIL_IF_INJECTED("CreateEventW", nullptr);
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto event = std::make_shared<EventObject>();
  event->manual_reset = manual_reset != FALSE;
  event->signalled = initial_state != FALSE;
  SetLastError(0);
  return winsim::detail::new_handle(kEventKind, event);
}

BOOL WINAPI SetEvent(HANDLE handle) {
  WINSIM_FAIL_IF_INJECTED("SetEvent", FALSE);
  auto event = event_of(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winsim::detail::change_under_clock([&] { event->signalled = true; });
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
  auto event = event_of(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winsim::detail::change_under_clock([&] { event->signalled = false; });
  return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  WINSIM_FAIL_IF_INJECTED("WaitForMultipleObjects", WAIT_FAILED);
  return wait_for_events(count, handles, wait_all, milliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  WINSIM_FAIL_IF_INJECTED("WaitForSingleObject", WAIT_FAILED);
  return wait_for_events(1, &handle, FALSE, milliseconds);
}

}  // extern "C"

namespace {

DWORD wait_for_events(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<EventObject>> events;
  for (DWORD i = 0; i < count; ++i) {
    events.push_back(event_of(handles[i]));
    if (!events.back()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  DWORD which = 0;
  const bool got = winsim::detail::wait_on_clock(
      [&] {
        if (wait_all) {
          for (const auto& e : events)
            if (!e->signalled) return false;
          for (const auto& e : events)
            if (!e->manual_reset) e->signalled = false;
          which = 0;
          return true;
        }
        for (DWORD i = 0; i < count; ++i) {
          if (!events[i]->signalled) continue;
          if (!events[i]->manual_reset) events[i]->signalled = false;
          which = i;
          return true;
        }
        return false;
      },
      milliseconds);
  return got ? WAIT_OBJECT_0 + which : WAIT_TIMEOUT;
}

}  // namespace
