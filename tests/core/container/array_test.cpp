// The growable array: growth by its own capacity, element lifetimes across growth, clearing with
// and without the storage, exchange, and an allocator that has nothing.
#include "core/container/array.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testhooks.h"
#include "reports.h"
#include "support/frameworkfixture.h"

namespace {

using containertest::Counted;

// Each test fills a core::array of Counted elements through push_back or reserve and then looks at
// it from three sides: the contents and capacity, the Counted totals of live and moved elements,
// and the number of allocator blocks still out. A growth or a clear that lost an element or kept
// an old block would therefore show even when the contents look right. The last two tests turn to
// refusals, where a call returns false or an assertion report reaches the capture.
class ArrayTest : public containertest::CountingTest {
protected:
    static std::vector<int> values(const core::array<Counted>& a) {
        std::vector<int> result;
        for (const Counted& c : a) result.push_back(c.value);
        return result;
    }
};

TEST_F(ArrayTest, GrowsByItsCapacityStartingAtFour) {
    core::array<Counted> a;
    std::vector<int> capacities;
    std::vector<int> expected;
    // Seventeen elements are the fewest that pass through three growths: the fifth push goes from
    // 4 to 8, the ninth to 16 and the seventeenth to 32.
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(a.push_back(Counted(i)));
        capacities.push_back(a.capacity());
        expected.push_back(i);
    }
    EXPECT_EQ((std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32}),
              capacities);
    EXPECT_EQ(expected, values(a));
    EXPECT_EQ(17, a.size());
    EXPECT_EQ(1, blocksNow());  // the old storage went back at each growth
    EXPECT_EQ(17, Counted::alive());
    // That makes 28; the pushes themselves must add no move, although each is handed a temporary.
    EXPECT_EQ(4 + 8 + 16, Counted::moves);  // each growth moves the elements it holds
}

TEST_F(ArrayTest, AppendingAnElementOfTheArrayItselfWhileGrowing) {
    core::array<Counted> a;
    for (int i = 0; i < 4; ++i) a.push_back(Counted(10 + i));
    // The array has to be full here, or the next push would not grow and the case would not arise.
    ASSERT_EQ(4, a.capacity());
    ASSERT_TRUE(a.push_back(a[2]));  // the source lies in the storage that the growth releases
    EXPECT_EQ((std::vector<int>{10, 11, 12, 13, 12}), values(a));
}

TEST_F(ArrayTest, ClearKeepsOrReleasesTheStorage) {
    struct Case {
        const char* name;
        bool keepStorage;
        int capacityAfter;
        long blocksAfter;
    } cases[] = {{"keep", true, 8, 1}, {"release", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The totals are shared by all Counted objects, so each case starts them afresh.
        Counted::resetCounts();
        core::array<Counted> a;
        for (int i = 0; i < 5; ++i) a.push_back(Counted(i));
        a.clear(c.keepStorage);
        EXPECT_EQ(0, a.size());
        EXPECT_EQ(c.capacityAfter, a.capacity());
        EXPECT_EQ(0, Counted::alive());
        EXPECT_EQ(c.blocksAfter, blocksNow());
        // The array must take elements again in both cases, into the kept storage or into a new
        // block.
        a.push_back(Counted(7));
        EXPECT_EQ((std::vector<int>{7}), values(a));
    }
    EXPECT_EQ(0, blocksNow());
}

TEST_F(ArrayTest, ReserveAndSwapReplaceTheContents) {
    core::array<Counted> mine;
    for (int i = 0; i < 6; ++i) mine.push_back(Counted(i));
    {
        core::array<Counted> fresh;
        ASSERT_TRUE(fresh.reserve(3));
        // An explicit reserve gives just the capacity asked for, without rounding up to four, so
        // the three pushes below fill it without a growth.
        EXPECT_EQ(3, fresh.capacity());
        for (int v : {7, 8, 9}) fresh.push_back(Counted(v));
        EXPECT_EQ(3, fresh.capacity());
        // The six old elements now belong to fresh and go with it at the end of the scope, which
        // leaves three elements and one block.
        mine.swap(fresh);
        EXPECT_EQ(6, fresh.size());
    }
    EXPECT_EQ((std::vector<int>{7, 8, 9}), values(mine));
    EXPECT_EQ(3, mine.capacity());
    EXPECT_EQ(3, Counted::alive());
    EXPECT_EQ(1, blocksNow());
}

TEST_F(ArrayTest, ExhaustedAllocatorLeavesTheArrayUnchanged) {
    core::array<Counted> a;
    for (int i = 0; i < 4; ++i) a.push_back(Counted(i));
    platform::failAllocation(platform::AllocKind::Global, 1, true);
    // The four slots are taken, so this push needs new storage.
    EXPECT_FALSE(a.push_back(Counted(4)));
    EXPECT_FALSE(a.reserve(100));
    platform::clearAllocationFaults();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), values(a));
    EXPECT_EQ(4, a.capacity());
    EXPECT_EQ(4, Counted::alive());
    // A capacity whose bytes do not fit in 32 bits is refused without asking the allocator.
    platform::resetAllocationCounts();
    EXPECT_FALSE(a.reserve(0xFFFFFFFFu));
    EXPECT_EQ(0u, platform::allocationCount(platform::AllocKind::Global));
    EXPECT_EQ(1, blocksNow());
}

TEST_F(ArrayTest, IndexOutsideTheElementsIsReported) {
    core::array<Counted> a;
    a.push_back(Counted(1));
    (void)&a[1];
    // The check is against the count, not the capacity: index 1 is reported with one element held,
    // though the first push made room for four.
    EXPECT_TRUE(containertest::hasAssertReport(
        capture, "sdk/inc/core/container/array.h", "nIndex >= 0 && nIndex < m_nCount",
        "core::array<struct containertest::Counted>::operator`[]'"));
}

}  // namespace
