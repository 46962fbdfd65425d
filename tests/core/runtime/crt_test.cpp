// The runtime start-up: the termination list runs in reverse order at unload, and every load
// starts from the state of a fresh library (new loggers, a new manager, the split marker, the
// flush counters), leaving nothing allocated after unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/crt.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"

namespace {

std::vector<int> g_order;
void first() { g_order.push_back(1); }
void second() { g_order.push_back(2); }
void third() { g_order.push_back(3); }
void addsAnother() {
    g_order.push_back(4);
    core::crt::atTermination(&third);
}

TEST(Crt, TerminationListRunsInReverseOrder) {
    g_order.clear();
    core::crt::initialise();
    EXPECT_TRUE(core::crt::initialised());
    core::crt::atTermination(&first);
    core::crt::atTermination(&second);
    core::crt::atTermination(&addsAnother);
    core::crt::terminate();
    EXPECT_FALSE(core::crt::initialised());
    EXPECT_EQ(g_order, (std::vector<int>{4, 3, 2, 1}));

    // The list is empty afterwards: another cycle runs nothing of the first.
    g_order.clear();
    core::crt::initialise();
    core::crt::terminate();
    EXPECT_TRUE(g_order.empty());
}

TEST(Crt, EveryLoadStartsWithFreshLoggersAndLeavesNothingBehind) {
    platform::useVirtualClock(true);
    const long outstanding = platform::outstandingGlobalBlocks();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        testsupport::DebugCapture capture;
        core::crt::initialise();
        core::log::logger& l = core::log::defaultLogger();
        EXPECT_EQ(l.m_flags, 0x8C01800u);
        ASSERT_FALSE(core::log::getLoggerManager().isEmpty());
        EXPECT_EQ(core::log::getLoggerManager()->m_loggers.size(), 1u);
        // Changes of one load must not survive into the next.
        l.m_flags |= core::log::LOG_DISABLED;
        core::log::alwaysLogger().m_flags |= core::log::LOG_NO_LINE_END;
        CORE_LOG_INFO(core::log::alwaysLogger(), CORE_WTEXT("%s"),
                      std::u16string(256, u'x').c_str());  // split marker in place
        ASSERT_EQ(capture.texts(platform::DebugChannel::DebugOutput).size(), 2u);
        EXPECT_EQ(
            testsupport::toUtf8(capture.texts(platform::DebugChannel::DebugOutput)[0]).substr(247),
            "LOGSPLIT");
        core::crt::terminate();
        EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
    }
    platform::useVirtualClock(false);
}

}  // namespace
