// The whole Install_Exit flow in-process on a fake bus, the null audio output and the virtual
// clock, run once to count what it allocates and calls, then again with the k-th allocation
// (of the global allocator, or of the string manager's private heap), or the k-th bus call,
// failing: alone, and together with every one after it. Every run must end without a crash,
// with nothing leaked (global blocks, file descriptors), with the queues closed, with nothing
// played unless a grant was read, and with a release only after a grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flowrun.h"
#include "platform/testhooks.h"
#include "support/tempunit.h"

namespace {

using robustnesstest::brokenRule;
using robustnesstest::FakeBus;
using robustnesstest::FlowRun;
using robustnesstest::runFlow;

class InstallExitSweepTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(robustnesstest::prepareFlows(unit.prompts())); }
    void TearDown() override { robustnesstest::endFlows(); }

    testsupport::TempUnit unit;
};

const auto kNoFault = [](FakeBus&) {};

TEST_F(InstallExitSweepTest, WithoutFaultsTheFlowPlaysBothPromptsAndReleasesAfterTheGrant) {
    const FlowRun r = runFlow(FakeBus::Grant, kNoFault);
    EXPECT_EQ(brokenRule(r), "");
    EXPECT_EQ(r.plays, 2);
    EXPECT_EQ(r.events,
              (std::vector<FakeBus::EventKind>{FakeBus::RequestPublished, FakeBus::AnswerDelivered,
                                               FakeBus::ReleasePublished}));
    EXPECT_GT(r.globalAllocations, 0u);
    EXPECT_GT(r.heapAllocations, 0u);
    // The same flow again gives the same counts: the sweep below relies on it.
    const FlowRun again = runFlow(FakeBus::Grant, kNoFault);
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
        const FlowRun r = runFlow(c.answer, kNoFault);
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
    const FlowRun baseline = runFlow(FakeBus::Grant, kNoFault);
    ASSERT_EQ(brokenRule(baseline), "");
    RecordProperty("globalAllocations", static_cast<int>(baseline.globalAllocations));
    RecordProperty("heapAllocations", static_cast<int>(baseline.heapAllocations));
    RecordProperty("busCalls", static_cast<int>(baseline.busCalls));
    for (const SweepCase& sweep : kSweeps) {
        SCOPED_TRACE(sweep.name);
        const unsigned long total =
            sweep.kind == platform::AllocKind::Global        ? baseline.globalAllocations
            : sweep.kind == platform::AllocKind::PrivateHeap ? baseline.heapAllocations
                                                             : baseline.busCalls;
        unsigned failures = 0;
        for (unsigned long k = 1; k <= total + 1; ++k) {
            const FlowRun r = runFlow(FakeBus::Grant, [&](FakeBus& bus) {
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
