// The platform layer's test hooks: injected file-call and allocation faults, the counters of
// those calls, the virtual clock, a fake call-stack snapshot, the record of
// DisableThreadLibraryCalls and a replacement for the queue and event-manager calls. The library
// has them only when built with TOVREL_TEST_HOOKS (on with the tests, fuzz targets and
// benchmarks, off for the release and package builds); a program that ships includes none of
// this. Nothing in the library calls these.
#pragma once

#include "platform/debug.h"
#include "platform/evm.h"
#include "platform/msgqueue.h"
#include "platform/types.h"

namespace platform {

// ---- File call faults ------------------------------------------------------------------------
// The file calls of platform/file.h, one kind each (CreateFileW, WriteFile, ReadFile,
// FlushFileBuffers, SetFilePointer, SetEndOfFile, CloseHandle on a file, GetFileAttributesW,
// MoveFileW, DeleteFileW).
enum class FileCall {
    Create,
    Write,
    Read,
    Flush,
    SetPointer,
    SetEnd,
    Close,
    Attributes,
    Move,
    Delete
};
// Counts the calls of the kind from now on; the k-th one (1-based) fails without effect, and
// with andAfter every later one too. The failing call sets error as its last error, or with
// error 0 the kind's usual one (ERROR_ACCESS_DENIED for Create, Move and Delete,
// ERROR_WRITE_FAULT for Write, Flush and SetEnd, ERROR_READ_FAULT for Read, ERROR_GEN_FAILURE
// for SetPointer and Attributes, ERROR_INVALID_HANDLE for Close). A failing Close still closes
// the file, so that nothing leaks. Each kind has its own fault; k 0 clears it. A call failed
// this way is no failed write of platform::firstFailedWrite.
PLATFORM_API void failFileCall(FileCall kind, unsigned long k, bool andAfter = false,
                               DWORD error = 0);
PLATFORM_API void clearFileFaults();
// Calls of the kind since the last clearFileFaults or failFileCall of that kind.
PLATFORM_API unsigned long fileCallCount(FileCall kind);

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

// ---- The clock -----------------------------------------------------------------------------
// With the virtual clock on, time moves only by advanceClock, Sleep (which advances it at once
// and returns) and timed waits that would block (which advance it by their time limit).
// platform::endPauses turns it on for good.
PLATFORM_API void useVirtualClock(bool on);
PLATFORM_API bool virtualClockOn();
PLATFORM_API void advanceClock(DWORD milliseconds);
// Total milliseconds passed to Sleep since the last reset (either clock).
PLATFORM_API unsigned long long sleptMilliseconds();
PLATFORM_API void resetSleptMilliseconds();

// ---- The call-stack snapshot ----------------------------------------------------------------
// Replaces the call-stack snapshot with a fake; null restores the real one.
typedef ULONG (*CallStackSource)(ULONG maxFrames, CallSnapshot frames[]);
PLATFORM_API void setCallStackSource(CallStackSource source);

// ---- The module ----------------------------------------------------------------------------
// How often DisableThreadLibraryCalls was called, and with which module last.
PLATFORM_API int threadLibraryCallsDisabled();
PLATFORM_API HMODULE lastThreadLibraryCallsModule();
PLATFORM_API void resetThreadLibraryCallsRecord();

// ---- The queue and event-manager calls --------------------------------------------------------
// While installed, the queue, wait and event-manager calls go to this object instead of the
// bus. An implementation sets the last-error code itself (SetLastError) where a call fails.
class PLATFORM_API EventManagerCalls {
public:
    virtual ~EventManagerCalls() {}
    virtual HANDLE createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) = 0;
    virtual BOOL readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                              DWORD timeoutMs, DWORD* flags) = 0;
    virtual BOOL closeMsgQueue(HANDLE queue) = 0;
    virtual DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual int createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) = 0;
    virtual int closePubQ() = 0;
    virtual int writePubQ(const EVMMSG* message) = 0;
    virtual int subscribe(HANDLE readQueue, DWORD eventClass) = 0;
    virtual int unsubscribe(HANDLE readQueue, DWORD eventClass) = 0;
};
// Null restores the real calls. The object must outlive its installation.
PLATFORM_API void setEventManagerCalls(EventManagerCalls* calls);

}  // namespace platform
