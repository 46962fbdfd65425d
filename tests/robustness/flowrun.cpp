// The in-process flow of the sweeps (see flowrun.h).
#include "flowrun.h"

#include <algorithm>

#include "core/runtime/crt.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_evm.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"
#include "support/wavtestfile.h"
#include "tovrel/tovrelcab.h"

namespace robustnesstest {

// Stops at the first step that fails, with the clock and the language already changed, so endFlows
// is needed after a false result as well.
bool prepareFlows(const std::string& prompts) {
    platform::useVirtualClock(true);
    platform::setLanguage(0x0409);
    if (!platform::setAudioSink(platform::AudioSink::Null)) return false;
    // 800 samples at 8000 per second make a prompt of a tenth of a second.
    const wavtest::Bytes prompt = wavtest::pcm16File(1, 8000, std::vector<int16_t>(800, 100));
    return wavtest::writeFile(prompts + "/ENU_99054.wav", prompt) &&
           wavtest::writeFile(prompts + "/ENU_99052.wav", prompt);
}

// The faults go first, so that none is still armed while the rest is put back. The prompt files
// stay on disk.
void endFlows() {
    platform::clearAllocationFaults();
    platform::clearFileFaults();
    platform::setEventManagerCalls(nullptr);
    platform::setAudioSink(platform::AudioSink::Auto);
    platform::useHostLanguage();
    platform::useVirtualClock(false);
}

FlowRun runFlow(FakeBus::Answer answer, const std::function<void(FakeBus&)>& arm) {
    FlowRun r;
    FakeBus bus(answer);
    platform::clearSoundPlays();
    platform::clearRouteCalls();
    // Both readings are taken before the capture and the library exist, and again after both are
    // gone, so the differences hold only what was left behind.
    const long blocksBefore = platform::outstandingGlobalBlocks();
    const int descriptorsBefore = openDescriptors();
    {
        // The block ends the capture before the second readings; otherwise what it holds could
        // count as a leak.
        testsupport::DebugCapture capture;
        platform::setEventManagerCalls(&bus);
        core::crt::initialise();
        platform::clearAllocationFaults();
        platform::clearFileFaults();
        // Reset after the start-up and just before arm, so that allocation 1 is the first one of
        // the flow itself.
        platform::resetAllocationCounts();
        arm(bus);
        r.result = Install_Exit(nullptr, nullptr, 0, 0, 0, 0, 0);
        // Unloaded before the counts are read and the faults cleared, so the sweep also reaches
        // allocations and file calls of the unload.
        core::crt::terminate();
        r.globalAllocations = platform::allocationCount(platform::AllocKind::Global);
        r.heapAllocations = platform::allocationCount(platform::AllocKind::PrivateHeap);
        // The bound is the size of FlowRun::fileCalls; the two must change together.
        for (int kind = 0; kind < 10; ++kind)
            r.fileCalls[kind] = platform::fileCallCount(static_cast<platform::FileCall>(kind));
        platform::clearAllocationFaults();
        platform::clearFileFaults();
        // The platform holds a pointer to the local bus, which must be withdrawn before this
        // function returns.
        platform::setEventManagerCalls(nullptr);
        r.output = capture.all();
    }
    r.events = bus.events();
    r.grantDelivered = bus.grantDelivered();
    r.openReadQueues = bus.openReadQueues();
    r.publisherQueueOpen = bus.publisherQueueOpen();
    r.foreignHandle = bus.foreignHandleSeen();
    r.busCalls = bus.calls().size();
    r.plays = static_cast<int>(platform::soundPlays().size());
    r.blocksLeaked = platform::outstandingGlobalBlocks() - blocksBefore;
    r.descriptorsLeaked = openDescriptors() - descriptorsBefore;
    return r;
}

// Reports one rule per run, in the order tested here, so a run that breaks several shows only the
// first.
std::string brokenRule(const FlowRun& r) {
    // The position of the first event of a kind, or the number of events when there is none.
    const auto at = [&](FakeBus::EventKind kind) {
        return std::find(r.events.begin(), r.events.end(), kind) - r.events.begin();
    };
    const long requests = std::count(r.events.begin(), r.events.end(), FakeBus::RequestPublished);
    const long releases = std::count(r.events.begin(), r.events.end(), FakeBus::ReleasePublished);
    if (r.result != codeINSTALL_EXIT_DONE) return "Install_Exit did not report done";
    // A negative difference, more blocks freed than were taken, breaks the rule too.
    if (r.blocksLeaked != 0) return "global blocks leaked: " + std::to_string(r.blocksLeaked);
    if (r.descriptorsLeaked != 0)
        return "file descriptors leaked: " + std::to_string(r.descriptorsLeaked);
    if (r.openReadQueues != 0) return "a read queue was left open";
    if (r.publisherQueueOpen) return "the publisher queue was left open";
    if (r.foreignHandle) return "a call was given a handle the bus had not handed out";
    if (r.plays > 0 && !r.grantDelivered) return "played without a grant";
    if (r.plays > 2) return "played more than both prompts";
    if (requests > 1) return "more than one request";
    if (releases > 1) return "more than one release";
    if (releases == 1 && !r.grantDelivered) return "released without a grant";
    // The test above has made sure that a grant was delivered, so both positions are real. In
    // request, answer, release they are 2 for the release and 1 for the answer, which passes.
    if (releases == 1 && at(FakeBus::ReleasePublished) < at(FakeBus::AnswerDelivered))
        return "released before the grant was read";
    return "";
}

}  // namespace robustnesstest
