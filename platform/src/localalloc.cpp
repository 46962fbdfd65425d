// The library's global allocator on the host's C heap, counted and open to injected faults. A
// small block given back is kept for the thread's next request of its size (smallblockcache.h).
//
// Both calls are on the path of every message copy, accessor and smart pointer. Each keeps its
// common case (a thread whose counters are registered, no fault armed, a block the cache holds
// or takes) free of calls that return into it: whatever else a call needs is one call made last,
// so that the common case saves and restores no registers.
#include <stdlib.h>
#include <string.h>

#include "allocationfaults.h"
#include "smallblockcache.h"
#include "platform/heap.h"

namespace {

using platform::detail::AllocationSource;

LPVOID refuseGlobalAllocation() {
    platform::detail::globalAllocationRefused();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

// A counted request of size bytes (at least 1) that the cache did not serve unzeroed: a kept
// block zeroed, or a new block of the C heap.
__attribute__((noinline)) LPVOID allocateFromHost(UINT flags, size_t size) {
    const bool zeroed = (flags & LMEM_ZEROINIT) != 0;
    if (zeroed) {
        if (void* kept = platform::detail::takeCachedBlock(size)) return memset(kept, 0, size);
    }
    void* block = zeroed ? calloc(1, size) : malloc(size);
    if (block == 0) return refuseGlobalAllocation();
    return block;
}

// A counted request: a kept block when there is one, else one from the host.
inline LPVOID allocateCounted(UINT flags, size_t bytes) {
    // A request for 0 bytes still yields a block of its own, as on the unit.
    const size_t size = bytes == 0 ? 1 : bytes;
    if ((flags & LMEM_ZEROINIT) == 0) {
        if (void* kept = platform::detail::takeCachedBlock(size)) return kept;
    }
    return allocateFromHost(flags, size);
}

// The thread's first request, or any while a fault is armed: counted by the seam, which may
// refuse it.
__attribute__((noinline)) LPVOID allocateChecked(UINT flags, size_t bytes) {
    if (!platform::detail::allocationAllowed(AllocationSource::Global))
        return refuseGlobalAllocation();
    return allocateCounted(flags, bytes);
}

__attribute__((noinline)) LPVOID freeToHost(void* block) {
    free(block);
    return 0;
}

// A free counted already, whose thread's cache is not open: kept once the cache opens, else
// freed.
__attribute__((noinline)) LPVOID keepOrFree(void* block) {
    if (platform::detail::keepBlock(block)) return 0;
    return freeToHost(block);
}

// The thread's first free: its counters are registered before the block is counted.
__attribute__((noinline)) LPVOID freeChecked(void* block) {
    platform::detail::globalBlockFreed();
    return keepOrFree(block);
}

}  // namespace

LPVOID LocalAlloc(UINT flags, size_t bytes) {
    if (!platform::detail::globalAllocationCountedInline()) return allocateChecked(flags, bytes);
    return allocateCounted(flags, bytes);
}

LPVOID LocalFree(LPVOID block) {
    using namespace platform::detail;
    if (block == 0) return 0;
    if (!globalBlockFreedInline()) return freeChecked(block);
    switch (keepBlockIfOpen(block)) {
        case KeepOutcome::Kept:
            return 0;
        case KeepOutcome::NotKept:
            return freeToHost(block);
        case KeepOutcome::CacheClosed:
            break;
    }
    return keepOrFree(block);
}
