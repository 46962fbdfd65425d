// One load of the setup library with Install_Exit run in-process, for the sweeps: the unit with
// both prompt files, the fake bus, the null audio output and the virtual clock; what the run
// left behind (leaked blocks and descriptors, open queues, plays, the bus events); and the
// rules that every run must keep whatever failed in it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fakebus.h"
#include "platform/host.h"
#include "platform/setup.h"

namespace robustnesstest {

struct FlowRun {
    codeINSTALL_EXIT result = codeINSTALL_EXIT_UNINSTALL;
    std::vector<FakeBus::EventKind> events;
    bool grantDelivered = false;
    int plays = 0;
    int openReadQueues = 0;
    bool publisherQueueOpen = false;
    bool foreignHandle = false;
    long blocksLeaked = 0;
    int descriptorsLeaked = 0;
    unsigned long globalAllocations = 0;
    unsigned long heapAllocations = 0;
    unsigned long busCalls = 0;
    unsigned long fileCalls[10] = {};  // by platform::FileCall
    std::string output;                // the debugger output, as UTF-8
};

// Sets the platform up for the flow (language 0x0409, null audio, virtual clock) and writes both
// prompt files under the unit root prompts (a host directory); undone by endFlows.
bool prepareFlows(const std::string& prompts);
void endFlows();

// Loads the library (the runtime start-up), runs Install_Exit on a bus with this answer and
// unloads it. arm is called once the library is loaded, with the allocation counts just reset,
// so that it can set faults that hit only the flow and the unload; they are cleared afterwards.
FlowRun runFlow(FakeBus::Answer answer, const std::function<void(FakeBus&)>& arm);

// The first rule that the run broke, or "" when it kept them all.
std::string brokenRule(const FlowRun& run);

inline unsigned long fileCalls(const FlowRun& run, platform::FileCall kind) {
    return run.fileCalls[static_cast<int>(kind)];
}

}  // namespace robustnesstest
