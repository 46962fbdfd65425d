// The circular list with its sentinel inside: insertion order, count, clearing, ownership of the
// elements, and an allocator that has no node block.
#include "core/container/dllistiterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/util/smartptr.h"
#include "platform/testhooks.h"
#include "reports.h"
#include "support/frameworkfixture.h"

namespace {

using containertest::Counted;

// The tests build a core::dllist, read it back through its iterators and compare the result with
// the expected order. Counted totals and the number of allocator blocks show whether nodes and
// their elements are released together. The failure tests also look in the capture for the report
// that a refused allocation or a missing node must leave.
class DlListTest : public containertest::CountingTest {
protected:
    // Walks from begin to end with the mutable iterator, so it needs a non-const list and an
    // element type with a value member.
    template <class T>
    static std::vector<int> values(core::dllist<T>& list) {
        std::vector<int> result;
        for (typename core::dllist<T>::iterator it = list.begin(); it != list.end(); ++it)
            result.push_back(it->value);
        return result;
    }
};

TEST_F(DlListTest, KeepsInsertionOrderAndClears) {
    core::dllist<Counted> list;
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(0, list.size());
    for (int v : {3, 1, 2}) EXPECT_TRUE(list.push_back(Counted(v)));
    EXPECT_EQ(3, list.size());
    EXPECT_EQ((std::vector<int>{3, 1, 2}), values(list));
    // The sentinel lies inside the list object and takes no block, so three elements give exactly
    // three.
    EXPECT_EQ(3, blocksNow());  // one block per element

    list.clear();
    EXPECT_EQ(0, list.size());
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(0, Counted::alive());
    EXPECT_EQ(0, blocksNow());

    // A cleared list works as a new one.
    list.push_back(Counted(8));
    EXPECT_EQ((std::vector<int>{8}), values(list));
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(DlListTest, InsertBeforeAPositionAndWalkBothWays) {
    core::dllist<Counted> list;
    list.push_back(Counted(1));
    // insert places the element before the given position and returns an iterator to it. The list
    // goes from 1 to 1 3, then 1 2 3, then 0 1 2 3, and the earlier iterators must stay usable
    // throughout.
    core::dllist<Counted>::iterator three = list.insert(list.end(), Counted(3));
    core::dllist<Counted>::iterator two = list.insert(three, Counted(2));
    list.insert(list.begin(), Counted(0));
    EXPECT_EQ(2, (*two).value);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), values(list));
    // Stepping back from the end position must reach the last element, here the node that the
    // first insert returned.
    core::dllist<Counted>::iterator last = list.end();
    --last;
    EXPECT_TRUE(last == three);
    // The const reference selects the const_iterator, which the values helper does not use.
    const core::dllist<Counted>& view = list;
    int sum = 0;
    for (core::dllist<Counted>::const_iterator it = view.begin(); it != view.end(); ++it)
        sum += it->value;
    EXPECT_EQ(6, sum);
}

TEST_F(DlListTest, DestructionDestroysEveryElementOnce) {
    {
        core::dllist<Counted> list;
        for (int i = 0; i < 5; ++i) list.push_back(Counted(i));
        // One copy for each push, from the temporary into the node.
        EXPECT_EQ(5, Counted::copies);
    }
    EXPECT_EQ(0, Counted::alive());
    EXPECT_EQ(0, blocksNow());
}

TEST_F(DlListTest, SmartPointerElementsShareAndReleaseTheirObjects) {
    core::smartptr<Counted> creator(new Counted(4));
    {
        core::dllist<core::smartptr<Counted> > creators;
        creators.push_back(creator);
        creators.push_back(creator);
        // One reference is held by creator and one by each of the two list elements.
        EXPECT_EQ(3, creator.getRefCount());
        EXPECT_EQ(4, (*creators.begin())->value);
    }
    EXPECT_EQ(1, creator.getRefCount());
    // The list gives up its two references only, because creator still holds the object.
    EXPECT_EQ(0, Counted::destructions);
}

TEST_F(DlListTest, NoNodeBlockLeavesTheListUnchanged) {
    core::dllist<Counted> list;
    list.push_back(Counted(1));
    // Only the next block is refused, which is the node of the push below.
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    EXPECT_FALSE(list.push_back(Counted(2)));
    platform::clearAllocationFaults();
    EXPECT_EQ(1, list.size());
    EXPECT_EQ((std::vector<int>{1}), values(list));
    // The temporary ended with its statement, so the live element is the one already in the list.
    EXPECT_EQ(1, Counted::alive());
    EXPECT_EQ(1, blocksNow());
    EXPECT_TRUE(containertest::hasInternalReports(
        capture,
        {{"sdk/inc/core/container/memory.h", "ptr != NULL", "core::container::memory::Allocate"}}));
}

TEST_F(DlListTest, DereferenceWithoutANodeIsReported) {
    // A default-constructed iterator stands at no node.
    core::dllist<Counted>::iterator nowhere;
    (void)&*nowhere;  // the result is not used
    EXPECT_TRUE(containertest::hasAssertReport(
        capture, "sdk/inc/core/container/dllistiterator.h", "m_pNodeBase",
        "core::dllistiterator<struct containertest::Counted,struct "
        "core::type_nonconst_traits<struct containertest::Counted> >::operator`*'"));
}

}  // namespace
