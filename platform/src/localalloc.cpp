// The library's global allocator on the host's C heap, counted and open to injected faults. A
// small block given back is kept for the thread's next request of its size (smallblockcache.h).
#include <stdlib.h>
#include <string.h>

#include "allocationfaults.h"
#include "smallblockcache.h"
#include "platform/heap.h"

LPVOID LocalAlloc(UINT flags, size_t bytes) {
    using namespace platform::detail;
    if (!allocationAllowed(AllocationSource::Global)) {
        globalAllocationRefused();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // A request for 0 bytes still yields a block of its own, as on the unit.
    const size_t size = bytes == 0 ? 1 : bytes;
    if (void* kept = takeCachedBlock(size)) {
        if ((flags & LMEM_ZEROINIT) != 0) memset(kept, 0, size);
        return kept;
    }
    void* block = (flags & LMEM_ZEROINIT) != 0 ? calloc(1, size) : malloc(size);
    if (block == 0) {
        globalAllocationRefused();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return block;
}

LPVOID LocalFree(LPVOID block) {
    if (block == 0) return 0;
    if (!platform::detail::keepBlock(block)) free(block);
    platform::detail::globalBlockFreed();
    return 0;
}
