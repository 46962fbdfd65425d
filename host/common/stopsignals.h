// The stop signals of the host programs that serve until told to end: SIGTERM and SIGINT go to
// the program's handler, and a peer that goes away does not end the program with SIGPIPE.
#pragma once

namespace hostutil {

// Installed without SA_RESTART, so that a blocking call returns when a stop signal arrives and
// the program sees its stop request at once.
void catchStopSignals(void (*onStop)(int));

}  // namespace hostutil
