// The library entry contract: modules, entry reasons and the executable's path.
#pragma once

#include "platform/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u
#define MAX_PATH 260u

// Asks the platform to stop calling the module's entry routine for thread attach and detach.
// With the test hooks, the call is recorded (platform::threadLibraryCallsDisabled).
PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE module);

// With module null: the unit path of the process's main module (set by the host program,
// by default \Windows\wceload.exe). Returns the characters written, without the zero; a
// result equal to size means the path was cut (and zero-terminated at size - 1).
PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
