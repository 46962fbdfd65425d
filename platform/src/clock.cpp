// The clock: GetTickCount and Sleep on the host's monotonic clock, or on the virtual clock, where
// Sleep advances time at once and returns.
#include "clock.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "platform/host.h"
#include "platform/sync.h"
#if TOVREL_TEST_HOOKS
#include "platform/testhooks.h"
#endif

namespace platform {
namespace detail {

namespace {

unsigned long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

// The platform starts when the library is loaded.
const unsigned long long g_startMs = monotonicMs();

pthread_mutex_t g_clockLock = PTHREAD_MUTEX_INITIALIZER;
bool g_virtual = false;
// Added to the real elapsed time, so that leaving the virtual clock does not step back.
unsigned long long g_realOffsetMs = 0;
unsigned long long g_virtualNowMs = 0;
#if TOVREL_TEST_HOOKS
unsigned long long g_sleptMs = 0;
#endif

class Lock {
public:
    Lock() { pthread_mutex_lock(&g_clockLock); }
    ~Lock() { pthread_mutex_unlock(&g_clockLock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

unsigned long long realNowLocked() { return monotonicMs() - g_startMs + g_realOffsetMs; }

void sleepReally(DWORD milliseconds) {
    timespec rest;
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    rest.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

}  // namespace

unsigned long long nowMs() {
    Lock lock;
    return g_virtual ? g_virtualNowMs : realNowLocked();
}

bool isVirtual() {
    Lock lock;
    return g_virtual;
}

void advanceVirtual(DWORD milliseconds) {
    Lock lock;
    if (g_virtual) g_virtualNowMs += milliseconds;
}

unsigned long long realMs() { return monotonicMs(); }

namespace {

void switchClockLocked(bool toVirtual) {
    if (toVirtual == g_virtual) return;
    if (toVirtual) {
        g_virtualNowMs = realNowLocked();
    } else {
        const unsigned long long real = realNowLocked();
        if (g_virtualNowMs > real) g_realOffsetMs += g_virtualNowMs - real;
    }
    g_virtual = toVirtual;
}

}  // namespace

}  // namespace detail

void endPauses() {
    detail::Lock lock;
    detail::switchClockLocked(true);
}

#if TOVREL_TEST_HOOKS

void useVirtualClock(bool on) {
    detail::Lock lock;
    detail::switchClockLocked(on);
}

bool virtualClockOn() { return detail::isVirtual(); }

void advanceClock(DWORD milliseconds) { detail::advanceVirtual(milliseconds); }

unsigned long long sleptMilliseconds() {
    detail::Lock lock;
    return detail::g_sleptMs;
}

void resetSleptMilliseconds() {
    detail::Lock lock;
    detail::g_sleptMs = 0;
}

#endif  // TOVREL_TEST_HOOKS

}  // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(platform::detail::nowMs()); }

void Sleep(DWORD milliseconds) {
    using namespace platform::detail;
    bool sleepForReal;
    {
        Lock lock;
#if TOVREL_TEST_HOOKS
        g_sleptMs += milliseconds;
#endif
        sleepForReal = !g_virtual;
        if (g_virtual) g_virtualNowMs += milliseconds;
    }
    if (sleepForReal) sleepReally(milliseconds);
}
