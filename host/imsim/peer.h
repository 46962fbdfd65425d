// imsim's side of the bus: its read queue on class 107 and its publisher queue, the line it
// prints for every message it receives, and the scenario run that decides what it sends back
// and when.
#pragma once

#include "common/cli.h"
#include "scenario.h"

namespace imsim {

// Opens the queues, says it is ready, and runs the scenario until it is finished, a stop
// signal comes, or the bus is lost. The exit status: 0 when every expectation held, 1 when
// one failed, 69 when the event manager could not be reached or was lost.
int runPeer(const Scenario& scenario, const cli::Program& program);

}  // namespace imsim
