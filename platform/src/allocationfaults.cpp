// Allocation counters and the injected allocation faults of platform/testhooks.h (built with the
// test hooks only). Counters live per thread (see allocationfaults.h); a thread that ends folds
// its counts into the retired totals, and a reset records the current totals as the new zero
// instead of touching other threads.
#include "allocationfaults.h"

#include <pthread.h>

#include "platform/testhooks.h"

namespace platform {
namespace detail {

__thread ThreadAllocationCounts t_allocationCounts __attribute__((tls_model("initial-exec")));
bool g_allocationFaultArmed = false;

namespace {

pthread_mutex_t g_faultLock = PTHREAD_MUTEX_INITIALIZER;

struct FaultState {
    AllocKind kind;
    unsigned long failAt;  // 1-based index of the allocation that fails
    bool andAfter;
    unsigned long seen;  // allocations of the kind since arming
};

FaultState g_fault = {AllocKind::Any, 0, false, 0};

// The registry of live threads' counters and what ended threads left; under g_countsLock.
pthread_mutex_t g_countsLock = PTHREAD_MUTEX_INITIALIZER;
ThreadAllocationCounts g_liveThreads = {0, 0, 0, 0, &g_liveThreads, &g_liveThreads, true};
unsigned long g_retiredGlobal = 0;
unsigned long g_retiredHeap = 0;
long g_retiredOutstanding = 0;
// The totals at the last reset.
unsigned long g_baseGlobal = 0;
unsigned long g_baseHeap = 0;

pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_exitKey;

// The global blocks that one thread's counters hold as not yet freed (negative for a thread
// that frees more than it allocates).
long outstandingOf(const ThreadAllocationCounts& counts) {
    const unsigned long had = __atomic_load_n(&counts.global, __ATOMIC_RELAXED) -
                              __atomic_load_n(&counts.refusedGlobal, __ATOMIC_RELAXED);
    return static_cast<long>(had - __atomic_load_n(&counts.freedGlobal, __ATOMIC_RELAXED));
}

bool kindMatches(AllocKind kind, AllocationSource source) {
    if (kind == AllocKind::Any) return true;
    return (kind == AllocKind::Global) == (source == AllocationSource::Global);
}

void retireThread(void* data) {
    ThreadAllocationCounts* counts = static_cast<ThreadAllocationCounts*>(data);
    pthread_mutex_lock(&g_countsLock);
    g_retiredGlobal += counts->global;
    g_retiredHeap += counts->heap;
    g_retiredOutstanding += outstandingOf(*counts);
    counts->prev->next = counts->next;
    counts->next->prev = counts->prev;
    // Anything the thread still allocates while it ends (later destructors) starts afresh.
    counts->global = 0;
    counts->heap = 0;
    counts->refusedGlobal = 0;
    counts->freedGlobal = 0;
    counts->registered = false;
    pthread_mutex_unlock(&g_countsLock);
}

void createExitKey() { pthread_key_create(&g_exitKey, retireThread); }

struct Totals {
    unsigned long global;
    unsigned long heap;
    long outstanding;
};

Totals totalsLocked() {
    Totals totals = {g_retiredGlobal, g_retiredHeap, g_retiredOutstanding};
    for (ThreadAllocationCounts* counts = g_liveThreads.next; counts != &g_liveThreads;
         counts = counts->next) {
        totals.global += __atomic_load_n(&counts->global, __ATOMIC_RELAXED);
        totals.heap += __atomic_load_n(&counts->heap, __ATOMIC_RELAXED);
        totals.outstanding += outstandingOf(*counts);
    }
    return totals;
}

}  // namespace

ThreadAllocationCounts& registerAllocationCounts() {
    ThreadAllocationCounts& counts = t_allocationCounts;
    pthread_once(&g_keyOnce, createExitKey);
    pthread_mutex_lock(&g_countsLock);
    counts.prev = &g_liveThreads;
    counts.next = g_liveThreads.next;
    g_liveThreads.next->prev = &counts;
    g_liveThreads.next = &counts;
    counts.registered = true;
    pthread_mutex_unlock(&g_countsLock);
    pthread_setspecific(g_exitKey, &counts);
    return counts;
}

bool armedAllocationAllowed(AllocationSource source) {
    pthread_mutex_lock(&g_faultLock);
    bool allowed = true;
    if (__atomic_load_n(&g_allocationFaultArmed, __ATOMIC_RELAXED) &&
        kindMatches(g_fault.kind, source)) {
        ++g_fault.seen;
        if (g_fault.seen == g_fault.failAt || (g_fault.andAfter && g_fault.seen > g_fault.failAt))
            allowed = false;
    }
    pthread_mutex_unlock(&g_faultLock);
    return allowed;
}

}  // namespace detail

void failAllocation(AllocKind kind, unsigned long k, bool andAfter) {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    g_fault.kind = kind;
    g_fault.failAt = k;
    g_fault.andAfter = andAfter;
    g_fault.seen = 0;
    __atomic_store_n(&g_allocationFaultArmed, k > 0, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&g_faultLock);
}

void clearAllocationFaults() {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    __atomic_store_n(&g_allocationFaultArmed, false, __ATOMIC_RELAXED);
    g_fault.seen = 0;
    pthread_mutex_unlock(&g_faultLock);
}

unsigned long allocationCount(AllocKind kind) {
    using namespace detail;
    pthread_mutex_lock(&g_countsLock);
    const Totals totals = totalsLocked();
    const unsigned long global = totals.global - g_baseGlobal;
    const unsigned long heap = totals.heap - g_baseHeap;
    pthread_mutex_unlock(&g_countsLock);
    return kind == AllocKind::Global        ? global
           : kind == AllocKind::PrivateHeap ? heap
                                            : global + heap;
}

void resetAllocationCounts() {
    using namespace detail;
    pthread_mutex_lock(&g_countsLock);
    const Totals totals = totalsLocked();
    g_baseGlobal = totals.global;
    g_baseHeap = totals.heap;
    pthread_mutex_unlock(&g_countsLock);
}

long outstandingGlobalBlocks() {
    using namespace detail;
    pthread_mutex_lock(&g_countsLock);
    const long outstanding = totalsLocked().outstanding;
    pthread_mutex_unlock(&g_countsLock);
    return outstanding;
}

}  // namespace platform
