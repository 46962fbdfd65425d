// Debugger output, the formatted debugger print, the second text output, the call-stack
// snapshot and the breakpoint. By default the texts go to standard error (the second text
// output to standard output) as UTF-8, exactly as given; tests install a capture sink.
#pragma once

#include "platform/types.h"

PLATFORM_API void OutputDebugStringW(LPCWSTR text);
// Formats like _vsnwprintf (platform/text.h) and writes the text as one debugger print.
PLATFORM_API void NKDbgPrintfW(LPCWSTR format, ...);
// The second text output: one zero-terminated text per call.
PLATFORM_API void OutputConsoleStringW(LPCWSTR text);

struct CallSnapshot {
    ULONG_PTR dwReturnAddr;
};
// Fills up to maxFrames return addresses of the calling thread; returns how many.
PLATFORM_API ULONG GetCallStackSnapshot(ULONG maxFrames, CallSnapshot frames[], DWORD flags,
                                        DWORD skip);
// Traps into the debugger only when the platform's break switch is on (platform::setBreakOnTrap).
PLATFORM_API void DebugBreak();
