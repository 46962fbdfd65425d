// Events counted into slices of the axis: every event in exactly one slice, the one that it is
// drawn in, those outside the axis at its ends.
#include <gtest/gtest.h>

#include "timeline/density.h"

namespace {

TEST(DensityTest, SlicesCoverTheAxisAndEachEventCountsInTheSliceThatHoldsIt) {
    timeline::Density density(1000, 3, 2);
    ASSERT_EQ(density.bins().size(), 3u);
    EXPECT_EQ(density.bins()[0].start, 0);
    EXPECT_EQ(density.bins()[0].end, 333);
    EXPECT_EQ(density.bins()[1].start, 333);
    EXPECT_EQ(density.bins()[1].end, 666);
    EXPECT_EQ(density.bins()[2].end, 1000);
    const struct {
        timeline::Micros at;
        size_t category;
        size_t bin;
    } events[] = {{-5, 0, 0},  {0, 1, 0},   {332, 0, 0},  {333, 0, 1},
                  {665, 1, 1}, {666, 1, 2}, {1000, 0, 2}, {5000, 0, 2}};
    for (const auto& event : events) density.add(event.at, event.category);
    const unsigned expected[3][2] = {{2, 1}, {1, 1}, {2, 1}};
    for (size_t bin = 0; bin < 3; ++bin) {
        SCOPED_TRACE(bin);
        EXPECT_EQ(density.bins()[bin].counts,
                  (std::vector<unsigned>{expected[bin][0], expected[bin][1]}));
        EXPECT_EQ(density.bins()[bin].total, expected[bin][0] + expected[bin][1]);
    }
    EXPECT_EQ(density.highest(), 3u);
}

TEST(DensityTest, AnAxisWithoutLengthOrSlicesStillHasOneSlice) {
    timeline::Density density(0, 0, 1);
    density.add(0, 0);
    density.add(10, 0);
    ASSERT_EQ(density.bins().size(), 1u);
    EXPECT_EQ(density.bins()[0].total, 2u);
    // A category the density does not have counts in the total alone.
    density.add(0, 7);
    EXPECT_EQ(density.bins()[0].counts, std::vector<unsigned>{2});
    EXPECT_EQ(density.bins()[0].total, 3u);
}

}  // namespace
