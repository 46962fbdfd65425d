// The logging under exhausted memory: whichever allocation of the first log call fails, the
// record still reaches the debugger output, nothing crashes and nothing is left allocated after
// the library is unloaded.
#include <gtest/gtest.h>

#include "core/runtime/crt.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"

namespace {

// Runs two log calls under every mix of allocation kind, single or lasting failure, and position k
// from 1 to 8, 32 rounds in all. Each round brings the library up and down again, so the loggers
// start fresh and k strikes at a different step of the first use. The block count taken before the
// round is compared only after both the unload and the end of the capture.
struct Sweep {
    platform::AllocKind kind;
    bool andAfter;
    const char* name;
};

TEST(LogMemory, EveryFailedAllocationOfTheFirstRecordIsSurvived) {
    const Sweep sweeps[] = {
        {platform::AllocKind::Global, false, "global, one"},
        {platform::AllocKind::Global, true, "global, all after"},
        {platform::AllocKind::PrivateHeap, false, "private heap, one"},
        {platform::AllocKind::PrivateHeap, true, "private heap, all after"},
    };
    platform::useVirtualClock(true);
    for (const Sweep& sweep : sweeps) {
        for (unsigned long k = 1; k <= 8; ++k) {
            SCOPED_TRACE(std::string(sweep.name) + ", k = " + std::to_string(k));
            const long outstanding = platform::outstandingGlobalBlocks();
            {
                testsupport::DebugCapture capture;
                core::crt::initialise();
                // Armed after initialise, so that k counts the allocations of the log calls and
                // not those of the start.
                platform::failAllocation(sweep.kind, k, sweep.andAfter);
                CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("record %d"), 42);
                CORE_LOG_INFO(core::log::soaLogger(), CORE_WTEXT("second"));
                // When k is larger than the number of allocations made, the fault is still waiting
                // here, and with andAfter it would go on failing; it must not reach terminate.
                platform::clearAllocationFaults();
                EXPECT_NE(capture.all().find("record 42\r\n"), std::string::npos);
                EXPECT_NE(capture.all().find("second\r\n"), std::string::npos);
                core::crt::terminate();
            }
            EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
        }
    }
    platform::clearAllocationFaults();
    platform::useVirtualClock(false);
}

}  // namespace
