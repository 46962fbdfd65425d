// The page's table of events in time order: a row for each phase, record, message, prompt and
// the flow's end, each with data-lane, data-kind, data-t and (for spans) data-d. When a lane is
// drawn by density the table lists only its notable events, and a table of the bus's message
// kinds with their counts follows.
#pragma once

#include <string>

#include "flowmodel.h"

namespace timeline {

std::string eventTableOf(const FlowModel& model);

}  // namespace timeline
