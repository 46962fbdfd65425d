// The stop signals of the host programs: the one record of the stop request that SIGTERM or
// SIGINT makes, which every program reads, and the exit status of a program or child ended by a
// signal. A peer that goes away does not end a program with SIGPIPE.
#pragma once

namespace hostutil {

// The exit status of a program ended by signal n, as the shell gives it: 128 + n.
int signalExitStatus(int signal);

// SIGTERM and SIGINT note the stop request and then call onStop, when given, in the handler
// (async-signal-safe calls only). Installed without SA_RESTART, so that a blocking call returns
// when a stop signal arrives and the program sees its stop request at once. SIGPIPE is ignored.
void catchStopSignals(void (*onStop)(int) = nullptr);

// Notes a stop signal taken by other means (a thread in sigwait); true when it is the first.
// A later one leaves the first noted. Safe in a signal handler.
bool noteStopSignal(int signal);
// The first stop signal that came, 0 while none came.
int stopSignal();
bool stopRequested();

}  // namespace hostutil
