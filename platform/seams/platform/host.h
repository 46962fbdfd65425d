// Set-up and test seams of the platform layer. Host programs set the unit up (root, language,
// executable path, clock) before they load the setup library; tests replace the clock, capture
// the debugger output and inject allocation failures. Nothing in the library calls these.
#pragma once

#include <string>

#include "platform/debug.h"
#include "platform/types.h"

namespace platform {

// ---- The unit's file system -------------------------------------------------------------
// The host directory that stands for the unit's file system root.
PLATFORM_API void setRoot(const std::string& hostDirectory);
PLATFORM_API std::string root();
// Maps a unit path (\UserData\Tovrel\ENU_99054.wav, also with forward slashes) to the host path
// under the root. Refuses (returns false) a path with a ".." component, an embedded NUL within
// length, a drive or device name (C:, \\?\, \\.\, NUL, CON, ...) or anything that would leave
// the root. length -1: up to the first zero.
PLATFORM_API bool mapPath(const WCHAR* unitPath, std::string* hostPath, int length = -1);

// ---- File call faults ------------------------------------------------------------------------
// The file calls of platform/file.h, one kind each (CreateFileW, WriteFile, ReadFile,
// FlushFileBuffers, SetFilePointer, SetEndOfFile, CloseHandle on a file, GetFileAttributesW,
// MoveFileW, DeleteFileW).
enum class FileCall { Create, Write, Read, Flush, SetPointer, SetEnd, Close, Attributes, Move, Delete };
// Counts the calls of the kind from now on; the k-th one (1-based) fails without effect, and
// with andAfter every later one too. The failing call sets error as its last error, or with
// error 0 the kind's usual one (ERROR_ACCESS_DENIED for Create, Move and Delete,
// ERROR_WRITE_FAULT for Write, Flush and SetEnd, ERROR_READ_FAULT for Read, ERROR_GEN_FAILURE
// for SetPointer and Attributes, ERROR_INVALID_HANDLE for Close). A failing Close still closes
// the file, so that nothing leaks. Each kind has its own fault; k 0 clears it.
PLATFORM_API void failFileCall(FileCall kind, unsigned long k, bool andAfter = false,
                               DWORD error = 0);
PLATFORM_API void clearFileFaults();
// Calls of the kind since the last clearFileFaults or failFileCall of that kind.
PLATFORM_API unsigned long fileCallCount(FileCall kind);

// ---- Failed writes ---------------------------------------------------------------------------
// The first WriteFile or FlushFileBuffers on a file that the host refused since the last clear
// (a full disk, a file-size limit, ...): the file's host path and the C library's errno and
// words ("No space left on device", "File too large"). Faults made by failFileCall do not
// count. A host program uses it to say once that its log file could not be written. Empty
// (path "", error 0) when none failed.
struct FailedWrite {
    std::string path;
    int error = 0;
    std::string reason;
};
PLATFORM_API FailedWrite firstFailedWrite();
PLATFORM_API void clearFirstFailedWrite();

// ---- The process ---------------------------------------------------------------------------
// The unit path that GetModuleFileNameW(null) reports; default \Windows\wceload.exe.
PLATFORM_API void setExecutablePath(const std::string& unitPath);
// How often DisableThreadLibraryCalls was called, and with which module last.
PLATFORM_API int threadLibraryCallsDisabled();
PLATFORM_API HMODULE lastThreadLibraryCallsModule();
PLATFORM_API void resetThreadLibraryCallsRecord();

// ---- The current language ------------------------------------------------------------------
// Sets the value GetUserDefaultLCID returns (all 32 bits kept).
PLATFORM_API void setLanguage(LCID lcid);
// Back to the host's locale (LC_ALL, then LC_MESSAGES, then LANG).
PLATFORM_API void useHostLanguage();
// Maps a locale name such as de_DE.UTF-8 to its Windows language identifier; C, POSIX and
// unknown names give 0x0409.
PLATFORM_API LANGID languageFromLocale(const char* localeName);

// ---- The clock -----------------------------------------------------------------------------
// With the virtual clock on, time moves only by advanceClock, Sleep (which advances it at once
// and returns) and timed waits that would block (which advance it by their time limit).
PLATFORM_API void useVirtualClock(bool on);
PLATFORM_API bool virtualClockOn();
PLATFORM_API void advanceClock(DWORD milliseconds);
// Total milliseconds passed to Sleep since the last reset (either clock).
PLATFORM_API unsigned long long sleptMilliseconds();
PLATFORM_API void resetSleptMilliseconds();

// ---- Debugger output -----------------------------------------------------------------------
enum class DebugChannel { DebugOutput, DebugPrint, Console };
typedef void (*DebugSink)(void* context, DebugChannel channel, const WCHAR* text);
// Installs a sink that receives every text instead of the default writers; null restores them.
PLATFORM_API void setDebugSink(DebugSink sink, void* context);
// The break switch of DebugBreak; off by default.
PLATFORM_API void setBreakOnTrap(bool on);
// Replaces the call-stack snapshot with a fake; null restores the real one.
typedef ULONG (*CallStackSource)(ULONG maxFrames, CallSnapshot frames[]);
PLATFORM_API void setCallStackSource(CallStackSource source);

// ---- Allocation ----------------------------------------------------------------------------
enum class AllocKind { Global, PrivateHeap, Any };
// Counts allocations (LocalAlloc for Global, HeapAlloc and HeapReAlloc for PrivateHeap) from
// now on; the k-th one (1-based) fails, and with andAfter every later one too.
PLATFORM_API void failAllocation(AllocKind kind, unsigned long k, bool andAfter);
PLATFORM_API void clearAllocationFaults();
// Allocations made since the last reset, and global blocks currently not freed.
PLATFORM_API unsigned long allocationCount(AllocKind kind);
PLATFORM_API void resetAllocationCounts();
PLATFORM_API long outstandingGlobalBlocks();

}  // namespace platform
