// The allocation seam: every allocation of the global allocator and of the private heaps asks
// here first, so that tests can count allocations and make the k-th one fail
// (platform/testhooks.h). The common path (no fault armed) takes no lock and makes no atomic
// read-modify-write: each thread keeps its own counters, and a reader sums them. Without the
// test hooks every allocation is allowed and nothing is counted.
#pragma once

namespace platform {
namespace detail {

enum class AllocationSource { Global, PrivateHeap };

#if TOVREL_TEST_HOOKS

// One thread's counters. Only the owning thread writes them (plain loads and stores through
// relaxed atomics, so that a reader on another thread sees whole values).
struct ThreadAllocationCounts {
    unsigned long global;  // global allocations asked for, refused ones included
    unsigned long heap;
    unsigned long refusedGlobal;  // global allocations that yielded no block
    unsigned long freedGlobal;    // global blocks freed
    ThreadAllocationCounts* prev;
    ThreadAllocationCounts* next;
    bool registered;
};

extern __thread ThreadAllocationCounts t_allocationCounts
    __attribute__((tls_model("initial-exec")));
extern bool g_allocationFaultArmed;  // read with one relaxed load on every allocation

// Links the calling thread's counters into the list the readers sum (once per thread).
ThreadAllocationCounts& registerAllocationCounts();
// The armed path: counts the allocation against the fault under the seam's lock.
bool armedAllocationAllowed(AllocationSource source);

inline ThreadAllocationCounts& threadAllocationCounts() {
    ThreadAllocationCounts& counts = t_allocationCounts;
    if (__builtin_expect(!counts.registered, 0)) return registerAllocationCounts();
    return counts;
}

inline void bumpOwn(unsigned long& counter) {
    __atomic_store_n(&counter, __atomic_load_n(&counter, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
}

// Counts one allocation from the source; false when the armed fault makes this one fail.
inline bool allocationAllowed(AllocationSource source) {
    ThreadAllocationCounts& counts = threadAllocationCounts();
    bumpOwn(source == AllocationSource::Global ? counts.global : counts.heap);
    if (__builtin_expect(__atomic_load_n(&g_allocationFaultArmed, __ATOMIC_RELAXED), 0))
        return armedAllocationAllowed(source);
    return true;
}

// The blocks not yet freed are the global allocations asked for, less those refused and those
// freed: a block that is had costs no count beyond the one allocationAllowed made.
inline void globalAllocationRefused() { bumpOwn(threadAllocationCounts().refusedGlobal); }
inline void globalBlockFreed() { bumpOwn(threadAllocationCounts().freedGlobal); }

#else

inline bool allocationAllowed(AllocationSource) { return true; }
inline void globalAllocationRefused() {}
inline void globalBlockFreed() {}

#endif

}  // namespace detail
}  // namespace platform
