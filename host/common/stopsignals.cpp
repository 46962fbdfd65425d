// The host programs' stop signals (see stopsignals.h).
#include "common/stopsignals.h"

#include <signal.h>
#include <string.h>

#include <atomic>

namespace hostutil {

namespace {

// Lock-free, so that the handler may set it.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop state is set in a signal handler");
void (*g_onStop)(int) = nullptr;

void onStopSignal(int signal) {
    noteStopSignal(signal);
    if (g_onStop) g_onStop(signal);
}

}  // namespace

int signalExitStatus(int signal) { return 128 + signal; }

void catchStopSignals(void (*onStop)(int)) {
    g_onStop = onStop;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool noteStopSignal(int signal) {
    int none = 0;
    return g_stopSignal.compare_exchange_strong(none, signal);
}

int stopSignal() { return g_stopSignal; }

bool stopRequested() { return g_stopSignal != 0; }

}  // namespace hostutil
