// The model in the Chrome trace event format, which Perfetto and the browsers' trace viewers
// open: one process a lane (records, bus, audio, phases) with its name, one thread a row of the
// lane (each party of the bus), instants for records, complete events ("X") for messages,
// prompts and phases, and flow events ("s", "f") for the exchange's arrows between the library
// and the interaction manager. Times are microseconds since the axis's origin.
#pragma once

#include <string>

#include "flowmodel.h"

namespace timeline {

// The process numbers of the lanes.
const int kRecordPid = 1;
const int kBusPid = 2;
const int kAudioPid = 3;
const int kPhasePid = 4;

// The whole JSON document, one event a line.
std::string traceOf(const FlowModel& model);

}  // namespace timeline
