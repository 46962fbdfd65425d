// SIGINT and SIGTERM of the installer, taken by a thread of their own (sigwait) so that the
// stop can do what no signal handler may: stop the children, cut the bus connections and let
// the main thread finish the flow and its summary. The signals are blocked in every thread
// (and unblocked again in the children before they run their programs).
#pragma once

#include <string>

namespace interruption {

typedef void (*Handler)(int signal);

// Blocks SIGINT and SIGTERM and starts the watching thread; the first signal is noted as the
// host programs' stop request (common/stopsignals.h) and calls onFirst on it, a second one calls
// onSecond (which should end the process at once). False with the reason in *error when the
// thread cannot be started.
bool start(Handler onFirst, Handler onSecond, std::string* error);
// "SIGINT" or "SIGTERM".
std::string signalName(int signal);

}  // namespace interruption
