// Event objects and the waits on them. Timed waits follow winsim's clock as Sleep does: in virtual
// mode a time-out comes only when the test advances the clock past it.
#pragma once

#include "winsim/types.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

extern "C" {

// Unnamed events only: a name fails with ERROR_NOT_SUPPORTED. The security attributes are ignored.
HANDLE WINAPI CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);
// A handle that is no event fails with WAIT_FAILED and ERROR_INVALID_HANDLE. A signalled
// auto-reset event is reset by the wait it satisfies.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Any: WAIT_OBJECT_0 + the lowest index signalled. All: WAIT_OBJECT_0 once every one is signalled
// at the same time. A count of 0 or above MAXIMUM_WAIT_OBJECTS fails with ERROR_INVALID_PARAMETER.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

}  // extern "C"
