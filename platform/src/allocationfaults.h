// The allocation seam: every allocation of the global allocator and of the private heaps asks
// here first, so that tests can count allocations and make the k-th one fail.
#pragma once

namespace platform {
namespace detail {

enum class AllocationSource { Global, PrivateHeap };

// Counts one allocation from the source; false when the armed fault makes this one fail.
bool allocationAllowed(AllocationSource source);
// Keeps the count of global blocks not yet freed.
void globalBlockAllocated();
void globalBlockFreed();

}  // namespace detail
}  // namespace platform
