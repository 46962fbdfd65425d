// The whole Install_Exit flow in-process on a fake bus, the null audio output and the virtual
// clock, run once to count what it allocates and calls, then again with the k-th allocation
// (of the global allocator, or of the string manager's private heap), or the k-th bus call,
// failing: alone, and together with every one after it. Every run must end without a crash,
// with nothing leaked (global blocks, file descriptors), with the queues closed, with nothing
// played unless a grant was read, and with a release only after a grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "../platform/wavtestfile.h"
#include "../tovrel/tempunit.h"
#include "core/runtime/crt.h"
#include "fakebus.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_evm.h"
#include "platform/setup.h"
#include "support/debugcapture.h"
#include "tovrel/tovrelcab.h"

namespace {

using robustnesstest::FakeBus;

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
    std::string output;
};

class InstallExitSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::setLanguage(0x0409);
        ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Null));
        const wavtest::Bytes prompt = wavtest::pcm16File(1, 8000, std::vector<int16_t>(800, 100));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99054.wav", prompt));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99052.wav", prompt));
    }
    void TearDown() override {
        platform::clearAllocationFaults();
        platform::setEventManagerCalls(nullptr);
        platform::setAudioSink(platform::AudioSink::Auto);
        platform::useHostLanguage();
        platform::useVirtualClock(false);
    }

    // One load of the library, Install_Exit, and its unload; arm sets the faults once the
    // library is loaded, so that only the flow and the unload are counted.
    FlowRun run(FakeBus::Answer answer, const std::function<void(FakeBus&)>& arm) {
        FlowRun r;
        FakeBus bus(answer);
        platform::clearSoundPlays();
        platform::clearRouteCalls();
        const long blocksBefore = platform::outstandingGlobalBlocks();
        const int descriptorsBefore = robustnesstest::openDescriptors();
        {
            testsupport::DebugCapture capture;
            platform::setEventManagerCalls(&bus);
            core::crt::initialise();
            platform::clearAllocationFaults();
            platform::resetAllocationCounts();
            arm(bus);
            r.result = Install_Exit(nullptr, nullptr, 0, 0, 0, 0, 0);
            core::crt::terminate();
            r.globalAllocations = platform::allocationCount(platform::AllocKind::Global);
            r.heapAllocations = platform::allocationCount(platform::AllocKind::PrivateHeap);
            platform::clearAllocationFaults();
            platform::setEventManagerCalls(nullptr);
            r.output = capture.all();
        }
        r.events = bus.events();
        r.grantDelivered = bus.grantDelivered();
        r.openReadQueues = bus.openReadQueues();
        r.publisherQueueOpen = bus.publisherQueueOpen();
        r.foreignHandle = bus.foreignHandleSeen();
        r.busCalls = bus.calls();
        r.plays = static_cast<int>(platform::soundPlays().size());
        r.blocksLeaked = platform::outstandingGlobalBlocks() - blocksBefore;
        r.descriptorsLeaked = robustnesstest::openDescriptors() - descriptorsBefore;
        return r;
    }

    // What every run must show, whatever failed in it. Returns the first broken rule, or "".
    static std::string brokenRule(const FlowRun& r) {
        const auto at = [&](FakeBus::EventKind kind) {
            return std::find(r.events.begin(), r.events.end(), kind) - r.events.begin();
        };
        const long requests = std::count(r.events.begin(), r.events.end(), FakeBus::RequestPublished);
        const long releases = std::count(r.events.begin(), r.events.end(), FakeBus::ReleasePublished);
        if (r.result != codeINSTALL_EXIT_DONE) return "Install_Exit did not report done";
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
        if (releases == 1 && at(FakeBus::ReleasePublished) < at(FakeBus::AnswerDelivered))
            return "released before the grant was read";
        return "";
    }

    tovreltest::TempUnit unit;
};

const auto kNoFault = [](FakeBus&) {};

TEST_F(InstallExitSweepTest, WithoutFaultsTheFlowPlaysBothPromptsAndReleasesAfterTheGrant) {
    const FlowRun r = run(FakeBus::Grant, kNoFault);
    EXPECT_EQ(brokenRule(r), "");
    EXPECT_EQ(r.plays, 2);
    EXPECT_EQ(r.events, (std::vector<FakeBus::EventKind>{FakeBus::RequestPublished,
                                                         FakeBus::AnswerDelivered,
                                                         FakeBus::ReleasePublished}));
    EXPECT_GT(r.globalAllocations, 0u);
    EXPECT_GT(r.heapAllocations, 0u);
    // The same flow again gives the same counts: the sweep below relies on it.
    const FlowRun again = run(FakeBus::Grant, kNoFault);
    EXPECT_EQ(again.globalAllocations, r.globalAllocations);
    EXPECT_EQ(again.heapAllocations, r.heapAllocations);
    EXPECT_EQ(again.busCalls, r.busCalls);
}

TEST_F(InstallExitSweepTest, RefusalAndSilenceEndWithoutPlayingOrReleasing) {
    const struct {
        const char* name;
        FakeBus::Answer answer;
    } cases[] = {{"refused", FakeBus::Refuse}, {"no answer", FakeBus::NoAnswer}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowRun r = run(c.answer, kNoFault);
        EXPECT_EQ(brokenRule(r), "");
        EXPECT_EQ(r.plays, 0);
        EXPECT_EQ(std::count(r.events.begin(), r.events.end(), FakeBus::ReleasePublished), 0);
    }
}

struct SweepCase {
    const char* name;
    platform::AllocKind kind;  // Any stands for the bus calls here
    bool andAfter;
};

const SweepCase kSweeps[] = {
    {"k-th global allocation", platform::AllocKind::Global, false},
    {"global allocations from the k-th on", platform::AllocKind::Global, true},
    {"k-th private heap allocation", platform::AllocKind::PrivateHeap, false},
    {"private heap allocations from the k-th on", platform::AllocKind::PrivateHeap, true},
    {"k-th bus call", platform::AllocKind::Any, false},
    {"bus calls from the k-th on", platform::AllocKind::Any, true},
};

TEST_F(InstallExitSweepTest, EveryFailingAllocationOrBusCallEndsCleanly) {
    const FlowRun baseline = run(FakeBus::Grant, kNoFault);
    ASSERT_EQ(brokenRule(baseline), "");
    RecordProperty("globalAllocations", static_cast<int>(baseline.globalAllocations));
    RecordProperty("heapAllocations", static_cast<int>(baseline.heapAllocations));
    RecordProperty("busCalls", static_cast<int>(baseline.busCalls));
    for (const SweepCase& sweep : kSweeps) {
        SCOPED_TRACE(sweep.name);
        const unsigned long total = sweep.kind == platform::AllocKind::Global ? baseline.globalAllocations
                                    : sweep.kind == platform::AllocKind::PrivateHeap
                                        ? baseline.heapAllocations
                                        : baseline.busCalls;
        unsigned failures = 0;
        for (unsigned long k = 1; k <= total + 1; ++k) {
            const FlowRun r = run(FakeBus::Grant, [&](FakeBus& bus) {
                if (sweep.kind == platform::AllocKind::Any)
                    bus.failCall(k, sweep.andAfter);
                else
                    platform::failAllocation(sweep.kind, k, sweep.andAfter);
            });
            const std::string broken = brokenRule(r);
            if (!broken.empty() && ++failures <= 5) ADD_FAILURE() << "k = " << k << ": " << broken;
        }
        EXPECT_EQ(failures, 0u) << "of " << total + 1 << " runs";
    }
}

}  // namespace
