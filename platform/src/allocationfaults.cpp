// Allocation counters and the injected allocation faults of platform/host.h.
#include "allocationfaults.h"

#include <pthread.h>

#include "platform/host.h"

namespace platform {
namespace detail {

namespace {

pthread_mutex_t g_faultLock = PTHREAD_MUTEX_INITIALIZER;

struct FaultState {
    bool armed;
    AllocKind kind;
    unsigned long failAt;  // 1-based index of the allocation that fails
    bool andAfter;
    unsigned long seen;    // allocations of the kind since arming
};

FaultState g_fault = {false, AllocKind::Any, 0, false, 0};
unsigned long g_globalCount = 0;
unsigned long g_heapCount = 0;
long g_outstandingGlobal = 0;

bool kindMatches(AllocKind kind, AllocationSource source) {
    if (kind == AllocKind::Any) return true;
    return (kind == AllocKind::Global) == (source == AllocationSource::Global);
}

}  // namespace

bool allocationAllowed(AllocationSource source) {
    pthread_mutex_lock(&g_faultLock);
    if (source == AllocationSource::Global)
        ++g_globalCount;
    else
        ++g_heapCount;
    bool allowed = true;
    if (g_fault.armed && kindMatches(g_fault.kind, source)) {
        ++g_fault.seen;
        if (g_fault.seen == g_fault.failAt || (g_fault.andAfter && g_fault.seen > g_fault.failAt))
            allowed = false;
    }
    pthread_mutex_unlock(&g_faultLock);
    return allowed;
}

void globalBlockAllocated() { __atomic_add_fetch(&g_outstandingGlobal, 1, __ATOMIC_SEQ_CST); }

void globalBlockFreed() { __atomic_sub_fetch(&g_outstandingGlobal, 1, __ATOMIC_SEQ_CST); }

}  // namespace detail

void failAllocation(AllocKind kind, unsigned long k, bool andAfter) {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    g_fault.armed = k > 0;
    g_fault.kind = kind;
    g_fault.failAt = k;
    g_fault.andAfter = andAfter;
    g_fault.seen = 0;
    pthread_mutex_unlock(&g_faultLock);
}

void clearAllocationFaults() {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    g_fault.armed = false;
    g_fault.seen = 0;
    pthread_mutex_unlock(&g_faultLock);
}

unsigned long allocationCount(AllocKind kind) {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    unsigned long result = kind == AllocKind::Global        ? g_globalCount
                           : kind == AllocKind::PrivateHeap ? g_heapCount
                                                            : g_globalCount + g_heapCount;
    pthread_mutex_unlock(&g_faultLock);
    return result;
}

void resetAllocationCounts() {
    using namespace detail;
    pthread_mutex_lock(&g_faultLock);
    g_globalCount = 0;
    g_heapCount = 0;
    pthread_mutex_unlock(&g_faultLock);
}

long outstandingGlobalBlocks() {
    return __atomic_load_n(&detail::g_outstandingGlobal, __ATOMIC_SEQ_CST);
}

}  // namespace platform
