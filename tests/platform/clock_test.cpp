// The clock seam: on the virtual clock time moves only when advanced, and Sleep advances it at
// once instead of blocking.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/sync.h"
#include "platform/testhooks.h"

namespace {

// Checks GetTickCount, Sleep and the clock controls against one another, first on the virtual
// clock and then on the real one. The fixture switches the virtual clock on and zeroes the slept
// total before a test, and switches the clock back afterwards, because tests share both.
// RealClockTest has no fixture and so selects the real clock itself.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::resetSleptMilliseconds();
    }
    void TearDown() override { platform::useVirtualClock(false); }
};

TEST_F(VirtualClockTest, StandsStillUntilAdvanced) {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(platform::virtualClockOn());
    EXPECT_EQ(GetTickCount(), start);
    platform::advanceClock(250);
    EXPECT_EQ(GetTickCount(), start + 250);
}

TEST_F(VirtualClockTest, SleepAdvancesTheClockWithoutSleeping) {
    const DWORD start = GetTickCount();
    const auto realStart = std::chrono::steady_clock::now();
    Sleep(2000);
    Sleep(100);
    Sleep(0);
    const auto realElapsed = std::chrono::steady_clock::now() - realStart;
    EXPECT_EQ(GetTickCount(), start + 2100);
    EXPECT_EQ(platform::sleptMilliseconds(), 2100u);
    // The sleeps ask for 2.1 s, so one that really blocked for its time would overrun this bound.
    EXPECT_LT(realElapsed, std::chrono::milliseconds(500));
    platform::resetSleptMilliseconds();
    EXPECT_EQ(platform::sleptMilliseconds(), 0u);
}

TEST_F(VirtualClockTest, LeavingTheVirtualClockDoesNotStepBack) {
    platform::advanceClock(1000000);
    const DWORD advanced = GetTickCount();
    platform::useVirtualClock(false);
    EXPECT_FALSE(platform::virtualClockOn());
    EXPECT_GE(GetTickCount() - advanced, 0u);
    // DWORD subtraction is unsigned: a clock 1 ms behind would give 4294967295 and fail here.
    EXPECT_LT(GetTickCount() - advanced, 60000u);  // no wrap-around: it did not go back
    platform::useVirtualClock(true);
    EXPECT_GE(GetTickCount(), advanced);
}

TEST(RealClockTest, AdvanceDoesNothingAndTicksDoNotGoBack) {
    platform::useVirtualClock(false);
    const DWORD first = GetTickCount();
    platform::advanceClock(1000000);
    const DWORD second = GetTickCount();
    // An advance that took effect would make this difference at least 1000000.
    EXPECT_LT(second - first, 60000u);
}

}  // namespace
