// The call-stack snapshot: the return addresses of the calling thread from glibc's backtrace,
// or, with the test hooks, from the fake that a test installs.
#include <execinfo.h>

#include "platform/debug.h"

#if TOVREL_TEST_HOOKS

#include "platform/testhooks.h"

namespace {

platform::CallStackSource g_source = 0;

}  // namespace

namespace platform {

void setCallStackSource(CallStackSource source) {
    __atomic_store_n(&g_source, source, __ATOMIC_SEQ_CST);
}

}  // namespace platform

#endif  // TOVREL_TEST_HOOKS

ULONG GetCallStackSnapshot(ULONG maxFrames, CallSnapshot frames[], DWORD flags, DWORD skip) {
    (void)flags;
    if (frames == 0 || maxFrames == 0) return 0;
#if TOVREL_TEST_HOOKS
    platform::CallStackSource source = __atomic_load_n(&g_source, __ATOMIC_SEQ_CST);
    if (source != 0) {
        ULONG count = source(maxFrames, frames);
        return count > maxFrames ? maxFrames : count;
    }
#endif
    const int kMaxDepth = 256;
    void* addresses[kMaxDepth];
    const int depth = backtrace(addresses, kMaxDepth);
    // The first address is this function's own frame.
    ULONG first = 1 + skip;
    ULONG count = 0;
    for (ULONG i = first; i < static_cast<ULONG>(depth) && count < maxFrames; ++i, ++count)
        frames[count].dwReturnAddr = reinterpret_cast<ULONG_PTR>(addresses[i]);
    return count;
}
