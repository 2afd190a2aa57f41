/*
 * Simulates the basic Win32 calls for errors, system messages, threads and handles. The message
 * table and the handle table are process-wide, each behind its own mutex; each is built on first
 * use and registers a reset callback that restores its contents. The last error, thread id and
 * priority live in thread-local variables, which those callbacks leave alone. An object gets its
 * handle from new_handle, is looked up by handle and kind through handle_object, and leaves the
 * table in CloseHandle.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "winsim/control.h"
#include "winsim/windows.h"

namespace {

thread_local DWORD t_last_error = 0;
// Ids go up in steps of 4 from 0x1000, so the first two threads that ask get 0x1000 and 0x1004.
std::atomic<DWORD> g_next_thread_id{0x1000};
thread_local DWORD t_thread_id = 0;
thread_local int t_thread_priority = THREAD_PRIORITY_NORMAL;

struct Messages {
  std::mutex mutex;
  std::map<uint32_t, std::u16string> table;
};

std::map<uint32_t, std::u16string> default_messages() {
  return {
      {0, u"The operation completed successfully."},
      {2, u"The system cannot find the file specified."},
      {5, u"Access is denied."},
      {6, u"The handle is invalid."},
      {8, u"Not enough memory resources are available to process this command."},
      {14, u"Not enough memory resources are available to complete this operation."},
      {87, u"The parameter is incorrect."},
      {122, u"The data area passed to a system call is too small."},
      {1008, u"An attempt was made to reference a token that does not exist."},
      {1223, u"The operation was canceled by the user."},
      {1418, u"Thread does not have a clipboard open."},
      {1444, u"Invalid thread identifier."},
      {1168, u"Element not found."},
      {0x800401F0u, u"CoInitialize has not been called."},
      {0x80004001u, u"Not implemented"},
      {0x80004002u, u"No such interface supported"},
      {0x80004005u, u"Unspecified error"},
      {0x8000FFFFu, u"Catastrophic failure"},
      {0x80040154u, u"Class not registered"},
      {0x80010106u, u"Cannot change thread mode after it is set."},
  };
}

// The table is allocated once and not deleted, so the pointer held by the reset callback stays
// valid. A reset brings back default texts that set_system_message replaced or erased.
Messages& messages() {
  static Messages* m = [] {
    auto* fresh = new Messages();
    fresh->table = default_messages();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->table = default_messages();
    });
    return fresh;
  }();
  return *m;
}

// The pseudo handles Windows hands out for the current thread and process.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

struct HandleEntry {
  std::string kind;
  std::shared_ptr<void> object;
};

struct Handles {
  std::mutex mutex;
  std::map<HANDLE, HandleEntry> table;
  // A reset clears the table but not this counter, so a handle kept from before the reset does not
  // match a later object.
  uintptr_t next = 0x100;
};

Handles& handles() {
  static Handles* h = [] {
    auto* fresh = new Handles();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->table.clear();
    });
    return fresh;
  }();
  return *h;
}

}  // namespace

namespace winsim {

namespace detail {

// The kind is both the lookup key checked by handle_object and the name under which CloseHandle
// untracks the handle. Values run 0x100, 0x104, 0x108.
void* new_handle(const char* kind, std::shared_ptr<void> object) {
  auto& h = handles();
  std::lock_guard lock(h.mutex);
  HANDLE handle = reinterpret_cast<HANDLE>(h.next);
  h.next += 4;
  h.table[handle] = HandleEntry{kind, std::move(object)};
  track(kind, handle);
  return handle;
}

// A live handle of another kind gives nullptr, just like an unknown one. The returned reference
// keeps the object alive even if the handle is closed meanwhile.
std::shared_ptr<void> handle_object(void* handle, const char* kind) {
  auto& h = handles();
  std::lock_guard lock(h.mutex);
  auto it = h.table.find(handle);
  if (it == h.table.end() || it->second.kind != kind) return nullptr;
  return it->second.object;
}

}  // namespace detail

// Passing no text removes the code, so FormatMessageW fails for it until it is set again or a
// reset restores the defaults.
void set_system_message(uint32_t code, std::optional<std::u16string> text) {
  auto& m = messages();
  std::lock_guard lock(m.mutex);
  if (text)
    m.table[code] = *text;
  else
    m.table.erase(code);
}

}  // namespace winsim

extern "C" {

DWORD WINAPI GetLastError(void) { return t_last_error; }
void WINAPI SetLastError(DWORD code) { t_last_error = code; }

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size, void*) {
  WINSIM_FAIL_IF_INJECTED("FormatMessageW", 0);
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  {
    auto& m = messages();
    std::lock_guard lock(m.mutex);
    // An exact entry wins over the Win32 fallback. For example, 0x80070005 has no entry of its
    // own, so its low 16 bits, 5, select "Access is denied."
    auto it = m.table.find(message_id);
    // The system resolves Win32 errors wrapped as HRESULTs to the Win32 text.
    if (it == m.table.end() && HRESULT_FACILITY(message_id) == FACILITY_WIN32 && (message_id & 0x80000000u))
      it = m.table.find(HRESULT_CODE(message_id));
    if (it == m.table.end()) {
      SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
      return 0;
    }
    // Copied under the lock, because another thread may change the entry once the lock is gone.
    // The line break counts towards the returned length.
    text = it->second + u"\r\n";
  }
  const DWORD length = static_cast<DWORD>(text.size());
  // In this mode the buffer argument is really the address of a pointer that receives the new
  // block. The caller releases it with LocalFree, hence malloc and the matching "LocalAlloc"
  // tracking.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    auto* out = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    winsim::detail::track("LocalAlloc", out);
    *reinterpret_cast<WCHAR**>(buffer) = out;
    return length;
  }
  // Sizes are in characters and the result excludes the terminator: "Access is denied." with its
  // line break has length 19 and needs a size of at least 20.
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return length;
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
  if (!mem) return nullptr;
  winsim::detail::untrack("LocalAlloc", mem);
  std::free(mem);
  return nullptr;
}

DWORD WINAPI GetCurrentThreadId(void) {
  // Zero marks a thread that has not asked yet; its id is assigned here and then stays the same.
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(4);
  return t_thread_id;
}

HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }
DWORD WINAPI GetCurrentProcessId(void) { return 0x2A0; }
HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  WINSIM_FAIL_IF_INJECTED("SetThreadPriority", FALSE);
  // Only the pseudo handle is accepted, since the priority is kept in a variable of the calling
  // thread.
  if (thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t_thread_priority = priority;
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE) { return t_thread_priority; }

BOOL WINAPI CloseHandle(HANDLE handle) {
  WINSIM_FAIL_IF_INJECTED("CloseHandle", FALSE);
  if (handle == kCurrentProcess || handle == kCurrentThread) return TRUE;
  auto& h = handles();
  std::lock_guard lock(h.mutex);
  auto it = h.table.find(handle);
  if (it == h.table.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Untracking comes before the erase because the kind string belongs to the entry.
  winsim::detail::untrack(it->second.kind.c_str(), handle);
  // This may drop the last reference and run the object's destructor while the table's mutex is
  // held, so such a destructor must not call back into the handle functions.
  h.table.erase(it);
  return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR) {
  // Only the address matters: it gives the same non-null module handle for every name.
  static char module_image;
  return reinterpret_cast<HMODULE>(&module_image);
}

}  // extern "C"
