// The library's global allocator on the host's C heap, counted and open to injected faults
// (allocationfaults.h).
#include <stdlib.h>

#include "allocationfaults.h"
#include "platform/heap.h"

namespace {

LPVOID refuseGlobalAllocation() {
    platform::detail::globalAllocationRefused();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

}  // namespace

LPVOID LocalAlloc(UINT flags, size_t bytes) {
    if (!platform::detail::allocationAllowed(platform::detail::AllocationSource::Global))
        return refuseGlobalAllocation();
    // A request for 0 bytes still yields a block of its own, as on the unit.
    const size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & LMEM_ZEROINIT) != 0 ? calloc(1, size) : malloc(size);
    if (block == 0) return refuseGlobalAllocation();
    return block;
}

LPVOID LocalFree(LPVOID block) {
    if (block == 0) return 0;
    platform::detail::globalBlockFreed();
    free(block);
    return 0;
}
