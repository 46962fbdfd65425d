// The containers' memory functions: what they construct and destroy, and how each refuses a null
// pointer or an exhausted allocator.
#include "core/container/memory.h"

#include <gtest/gtest.h>

#include "platform/testhooks.h"
#include "reports.h"
#include "support/frameworkfixture.h"

namespace {

using containertest::Counted;
using containertest::hasInternalReports;
namespace memory = core::container::memory;

// Runs the in-place construction, destruction and allocation functions on an element type that
// counts its copies and destructions. The counts show which elements were touched, and the
// captured debugger output shows which checks fired. The counters are static, so the fixture
// zeroes them before each test. In the report comparisons the condition texts and function names
// must match exactly, while line numbers may differ.
const char kFile[] = "sdk/inc/core/container/memory.h";

class MemoryTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        Counted::resetCounts();
    }
};

TEST_F(MemoryTest, ConstructAndDestroyRunInPlace) {
    void* block = memory::Allocate(3 * sizeof(Counted), 0);
    ASSERT_NE(nullptr, block);
    Counted* run = static_cast<Counted*>(block);
    // Counting one copy per element and no move shows that Construct copies its argument, although
    // the temporary could have been moved from.
    for (int i = 0; i < 3; ++i) memory::Construct(run + i, Counted(i + 1));
    EXPECT_EQ(3, Counted::copies);
    EXPECT_EQ(2, run[1].value);
    memory::Destroy(run + 2);
    EXPECT_EQ(3 + 1, Counted::destructions);  // three temporaries, then one element
    memory::DestroyN(run, 2);
    // Three temporaries plus three copies make six objects, and 3 + 1 + 2 destructions bring the
    // balance to 0.
    EXPECT_EQ(0, Counted::alive());
    LocalFree(block);
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(MemoryTest, DestroyNWithNothingToDestroyRaisesNothing) {
    memory::DestroyN(static_cast<Counted*>(0), 0);
    Counted one(1);
    memory::DestroyN(&one, 0);
    // The element is still in scope here, so its own destructor has not been counted yet.
    EXPECT_EQ(0, Counted::destructions);
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(MemoryTest, NullPointersAreReportedAndLeftAlone) {
    memory::Construct(static_cast<Counted*>(0), Counted(1));
    memory::Destroy(static_cast<Counted*>(0));
    EXPECT_EQ(0, Counted::copies);
    EXPECT_EQ(1, Counted::destructions);  // the temporary only
    EXPECT_TRUE(hasInternalReports(
        capture, {{kFile, "pToConstruct != NULL", "core::container::memory::Construct"},
                  {kFile, "pToDestroy != NULL", "core::container::memory::Destroy"}}));
}

TEST_F(MemoryTest, DestroyNOfARunAtNullIsReported) {
    memory::DestroyN(static_cast<Counted*>(0), 2);
    EXPECT_EQ(0, Counted::destructions);
    EXPECT_TRUE(containertest::hasAssertReport(capture, kFile, "num == 0 || pToDestroy != 0",
                                               "core::container::memory::DestroyN"));
}

TEST_F(MemoryTest, AllocateReportsAnExhaustedAllocator) {
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    EXPECT_EQ(nullptr, memory::Allocate(16, 0));
    EXPECT_TRUE(
        hasInternalReports(capture, {{kFile, "ptr != NULL", "core::container::memory::Allocate"}}));
    // A byte count that does not fit in a size is refused the same way, without asking.
    capture.clear();
    // With the injected failure removed, the next refusal can only come from the size check, and
    // the zeroed count shows whether the allocator was asked at all.
    platform::clearAllocationFaults();
    platform::resetAllocationCounts();
    // Added to 16, this size wraps round to 8, which would look like a small valid request if the
    // sum were not checked.
    EXPECT_EQ(nullptr, memory::Allocate(static_cast<size_t>(-8), 16));
    EXPECT_EQ(0u, platform::allocationCount(platform::AllocKind::Global));
    EXPECT_TRUE(
        hasInternalReports(capture, {{kFile, "ptr != NULL", "core::container::memory::Allocate"}}));
}

}  // namespace
