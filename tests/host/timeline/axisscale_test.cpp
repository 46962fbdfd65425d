// The time axis: its steps of 1, 2 and 5 times a power of ten, its labels with as many decimals
// as the step needs, and where a moment falls.
#include <gtest/gtest.h>

#include "timeline/axisscale.h"

namespace {

// At most eight whole steps in the span.
TEST(AxisScaleTest, TheStepIsTheSmallestThatGivesAtMostEightSteps) {
    // Most rows sit at a boundary. A span of 17 holds eight whole steps of 2, while 18 holds nine
    // and moves on to 5; 4499999 holds eight of 500000, while 4500000 holds nine and takes
    // 1000000. An empty span still gets a step of 1, not 0.
    const struct {
        timeline::Micros span;
        timeline::Micros step;
    } cases[] = {{0, 1},
                 {8, 1},
                 {9, 2},
                 {17, 2},
                 {18, 5},
                 {44, 5},
                 {45, 10},
                 {3055000, 500000},
                 {4499999, 500000},
                 {4500000, 1000000},
                 {30000000, 5000000},
                 {100000000, 20000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_EQ(timeline::tickStep(c.span), c.step);
    }
}

TEST(AxisScaleTest, LabelsShowTheDecimalsOfTheirStep) {
    // The step sets the decimals, not the moment: steps of 500000, 50000 and 5000 give one, two
    // and three, and a step of 1 gives six.
    const struct {
        timeline::Micros at;
        timeline::Micros step;
        const char* label;
    } cases[] = {{0, 1000000, "0 s"},       {2000000, 1000000, "2 s"},  {500000, 500000, "0.5 s"},
                 {250000, 50000, "0.25 s"}, {1005000, 5000, "1.005 s"}, {2000010, 10, "2.00001 s"},
                 {7, 1, "0.000007 s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(timeline::tickLabel(c.at, c.step), c.label);
    }
}

TEST(AxisScaleTest, TicksStartAtTheFirstMultipleOfTheStepInTheSpan) {
    // The span of 1900000 holds nine steps of 200000, so the step is 500000, and its first
    // multiple from 1200000 on is 1500000.
    const std::vector<timeline::AxisTick> ticks = timeline::ticksOf(1200000, 3100000);
    std::vector<std::string> labels;
    for (const timeline::AxisTick& tick : ticks) labels.push_back(tick.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"1.5 s", "2.0 s", "2.5 s", "3.0 s"}));
    EXPECT_EQ(ticks.front().at, 1500000);
}

TEST(AxisScaleTest, AMomentFallsInProportionAlongTheAxis) {
    timeline::AxisScale scale;
    scale.left = 210;
    scale.width = 1040;
    scale.from = 1000;
    scale.to = 3000;
    EXPECT_DOUBLE_EQ(scale.x(1000), 210);
    EXPECT_DOUBLE_EQ(scale.x(2000), 730);
    EXPECT_DOUBLE_EQ(scale.x(3000), 1250);
    // Not clamped: 210 - 1040 * 1000 / 2000 = -310, left of the axis.
    EXPECT_DOUBLE_EQ(scale.x(0), -310);
}

}  // namespace
