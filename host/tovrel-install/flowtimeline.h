// The timeline of an installer run from what the installer saw: the axis from the library's
// load to its unload, the records with their levels, the bus with the exchange, the prompts from
// the playback record with their waveforms, the phases of the library's flow as its records
// mark them, and where and why the flow ended, from the exit status and what led to it.
#pragma once

#include <string>

#include "timeline/flowmodel.h"
#include "timelinerecorder.h"

timeline::FlowModel flowTimelineOf(const ObservedRun& run);
// What an exit status of tovrel-install says, as in its --help.
std::string exitStatusMeaning(int status);
