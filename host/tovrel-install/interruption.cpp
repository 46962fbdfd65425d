/*
 * Turns SIGINT and SIGTERM into ordinary function calls on a detached thread. start() stores the
 * two handlers, blocks the signals in the calling thread and creates the thread, which loops in
 * sigwait. A thread inherits the mask of its creator, so start() has to run before the other
 * threads are made.
 */
#include "interruption.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "common/stopsignals.h"

namespace interruption {
namespace {

Handler g_onFirst = nullptr;
Handler g_onSecond = nullptr;

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void* watch(void*) {
    const sigset_t set = stopSignals();
    for (;;) {
        int taken = 0;
        if (sigwait(&set, &taken) != 0) continue;
        if (hostutil::noteStopSignal(taken)) {
            if (g_onFirst) g_onFirst(taken);
        } else if (g_onSecond) {
            g_onSecond(taken);
        }
    }
    return nullptr;
}

}  // namespace

bool start(Handler onFirst, Handler onSecond, std::string* error) {
    // Stored before the thread exists, so watch() reads them without a lock.
    g_onFirst = onFirst;
    g_onSecond = onSecond;
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, &watch, nullptr);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        // With no thread to take them, signals left blocked would stay pending and Ctrl-C would do
        // nothing.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        *error = std::string("cannot start the thread that takes SIGINT and SIGTERM: ") +
                 std::strerror(result);
        return false;
    }
    return true;
}

std::string signalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signal);
}

}  // namespace interruption
