// The installer's summary after the flow: the language, what the VR bus did, each prompt with
// its unit and host path and why it did not play, the release; and the exit status that says
// the same. The library's own records stay as they are; the summary explains them.
#pragma once

#include <string>

#include "busobserver.h"
#include "flowprogress.h"
#include "platform/types.h"

struct FlowOutcome {
    BusObserver::Flow bus;
    bool observed = false;  // the bus was watched
    std::string busPath;
    LCID language = 0;           // what GetUserDefaultLCID gave the library
    bool languageSet = false;    // by --language; else from the host's locale
    int interruptedBy = 0;       // the stop signal that ended the flow, 0 for none
    FlowProgress::Stop stop;     // what it cut short
    bool releaseLogged = false;  // the library logged its release as sent
};

// Prints the summary and returns the exit status.
int summarise(const FlowOutcome& outcome);
// The prompt set's code for a language ("ENU"), the fallback's code when it has no row.
std::string promptCodeOf(LCID language, bool* ownSet);
