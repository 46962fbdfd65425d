// Counters and injected faults of the file calls (built with the test hooks only).
#include "filefaults.h"

#include <pthread.h>

namespace platform {
namespace detail {

namespace {

// Sizes g_kinds, which is indexed by the enum value, so Delete must stay the highest FileCall
// value or a later kind would index past the end.
const int kKinds = static_cast<int>(FileCall::Delete) + 1;

struct KindState {
    unsigned long calls;
    unsigned long failAt;  // 0: no fault
    // With failAt 3, false fails only call 3; true fails call 3 and those after it.
    bool andAfter;
    // 0 means the kind's usualError is reported instead.
    DWORD error;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
KindState g_kinds[kKinds] = {};

DWORD usualError(FileCall kind) {
    switch (kind) {
    case FileCall::Create:
    case FileCall::Move:
    case FileCall::Delete: return ERROR_ACCESS_DENIED;
    case FileCall::Write:
    case FileCall::Flush:
    case FileCall::SetEnd: return ERROR_WRITE_FAULT;
    case FileCall::Read: return ERROR_READ_FAULT;
    case FileCall::Close: return ERROR_INVALID_HANDLE;
    case FileCall::SetPointer:
    case FileCall::Attributes: break;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace

bool fileCallAllowed(FileCall kind) {
    pthread_mutex_lock(&g_lock);
    KindState& state = g_kinds[static_cast<int>(kind)];
    ++state.calls;
    // The call was counted just above, so the first call after a reset compares as 1.
    const bool fails = state.failAt != 0 && (state.calls == state.failAt ||
                                             (state.andAfter && state.calls > state.failAt));
    const DWORD error = state.error != 0 ? state.error : usualError(kind);
    pthread_mutex_unlock(&g_lock);
    // The verdict and error were copied under the lock, so the last error can be set after its
    // release.
    if (fails) SetLastError(error);
    return !fails;
}

}  // namespace detail

void failFileCall(FileCall kind, unsigned long k, bool andAfter, DWORD error) {
    using namespace detail;
    pthread_mutex_lock(&g_lock);
    KindState& state = g_kinds[static_cast<int>(kind)];
    // Restarting the count makes k relative to this point: k = 1 fails the next call of the kind,
    // and k = 0 removes its fault.
    state.calls = 0;
    state.failAt = k;
    state.andAfter = andAfter;
    state.error = error;
    pthread_mutex_unlock(&g_lock);
}

void clearFileFaults() {
    using namespace detail;
    pthread_mutex_lock(&g_lock);
    // Zeroes the call counts as well as the faults.
    for (KindState& state : g_kinds) state = KindState();
    pthread_mutex_unlock(&g_lock);
}

unsigned long fileCallCount(FileCall kind) {
    using namespace detail;
    pthread_mutex_lock(&g_lock);
    const unsigned long calls = g_kinds[static_cast<int>(kind)].calls;
    pthread_mutex_unlock(&g_lock);
    return calls;
}

}  // namespace platform
