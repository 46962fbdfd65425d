// Threads, locks, time and waits. One clock stands behind Sleep, GetTickCount and every wait with
// a time limit; tests replace it with a virtual clock (platform/testhooks.h) so that nothing
// sleeps.
#pragma once

#include "platform/types.h"

// Opaque storage big enough for the host's mutex on every supported target.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[64];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section);

PLATFORM_API DWORD GetCurrentThreadId();

// Milliseconds since the platform started (wraps after 49.7 days).
PLATFORM_API DWORD GetTickCount();
PLATFORM_API void Sleep(DWORD milliseconds);

// Waits on a handle that can be waited on (a message queue's read handle). Returns
// WAIT_OBJECT_0 when the object is signalled, WAIT_TIMEOUT, or WAIT_FAILED with a last error.
PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
