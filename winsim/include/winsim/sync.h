// Slim reader/writer locks (exclusive mode) and condition variables. A condition variable's timed
// wait follows winsim's clock: in virtual mode it counts as a sleeper (as Sleep does) and times out
// only when the clock is advanced past its end; a wake ends it at once in either mode.
#pragma once

#include "winsim/types.h"

#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif

typedef struct _RTL_SRWLOCK {
  PVOID Ptr;
} SRWLOCK, *PSRWLOCK;
typedef struct _RTL_CONDITION_VARIABLE {
  PVOID Ptr;
} CONDITION_VARIABLE, *PCONDITION_VARIABLE;

#define SRWLOCK_INIT {nullptr}
#define CONDITION_VARIABLE_INIT {nullptr}

extern "C" {
void WINAPI InitializeSRWLock(PSRWLOCK lock);
void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock);
void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock);
void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE cv);
// Releases the lock, waits for a wake or the timeout (INFINITE for none), takes the lock again.
// FALSE with ERROR_TIMEOUT when the time ran out. Only exclusive mode (flags 0) is simulated.
BOOL WINAPI SleepConditionVariableSRW(PCONDITION_VARIABLE cv, PSRWLOCK lock, DWORD milliseconds, ULONG flags);
void WINAPI WakeConditionVariable(PCONDITION_VARIABLE cv);
void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE cv);
}
