// The host programs' stop signals (see stopsignals.h).
#include "common/stopsignals.h"

#include <signal.h>
#include <string.h>

namespace hostutil {

void catchStopSignals(void (*onStop)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace hostutil
