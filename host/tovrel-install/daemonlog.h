// The embedded event manager's log as the installer's user sees it: its routine lines (each
// queue and connection of the flow's processes closing as they end, and the count of such lines)
// are no news and stay out of the output; everything else it says (a refused message or request,
// a reader cut off, a failure) is a warning on standard error, under its own "evmd: " prefix.
#pragma once

#include <string>

// Whether a line of the event manager's log is one of its routine lines.
bool isRoutineDaemonLine(const std::string& line);
// A log sink for EmbeddedBus::start: drops the routine lines, passes the others on as warnings.
void onDaemonLog(void* context, const char* line);
