// SRW locks and condition variables. A lock's Ptr is 0 when free and 1 when held; a condition
// variable's Ptr counts its wakes, read and written only under the clock's lock, so that a waiter
// that read the count before it let go of its lock cannot miss a wake.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "clock_wait.h"
#include "winsim/control.h"
#include "winsim/windows.h"

namespace {

struct Locks {
  std::mutex mutex;
  std::condition_variable released;
};

Locks& locks() {
  static Locks* l = new Locks();
  return *l;
}

uintptr_t wakes(PCONDITION_VARIABLE cv) { return reinterpret_cast<uintptr_t>(cv->Ptr); }

void wake(PCONDITION_VARIABLE cv) {
  winsim::detail::clock_change([cv] { cv->Ptr = reinterpret_cast<PVOID>(wakes(cv) + 1); });
}

}  // namespace

extern "C" {

void WINAPI InitializeSRWLock(PSRWLOCK lock) { lock->Ptr = nullptr; }

void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock) {
  Locks& l = locks();
  std::unique_lock guard(l.mutex);
  l.released.wait(guard, [lock] { return lock->Ptr == nullptr; });
  lock->Ptr = reinterpret_cast<PVOID>(uintptr_t{1});
}

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock) {
  Locks& l = locks();
  {
    std::lock_guard guard(l.mutex);
    lock->Ptr = nullptr;
  }
  l.released.notify_all();
}

void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE cv) { cv->Ptr = nullptr; }

BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock, DWORD milliseconds, ULONG flags) {
  if (flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t seen = 0;
  winsim::detail::clock_change([&] { seen = wakes(cv); });
  ReleaseSRWLockExclusive(lock);
  const bool woken = winsim::detail::clock_wait(milliseconds == INFINITE ? UINT32_MAX : milliseconds,
                                                [&] { return wakes(cv) != seen; });
  AcquireSRWLockExclusive(lock);
  if (!woken) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

// Every waiter is woken by either call: waking more than asked is within the contract.
void WINAPI WakeConditionVariable(PCONDITION_VARIABLE cv) { wake(cv); }
void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE cv) { wake(cv); }

}  // extern "C"
