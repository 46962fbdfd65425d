// The shared owning pointer: counts shared across a base and a derived class, exactly one
// deletion, the same-object rules of assignment and reset, and a count block that cannot be had.
#include "core/util/smartptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../container/reports.h"
#include "core/util/globalallocation.h"
#include "platform/testhooks.h"
#include "support/frameworkfixture.h"

namespace {

using containertest::hasInternalReports;

struct Tracked {
    static int alive;
    static int deleted;
    int value;
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    virtual ~Tracked() {
        --alive;
        ++deleted;
    }
};
int Tracked::alive = 0;
int Tracked::deleted = 0;

struct Padding {
    long long words[3] = {1, 2, 3};
    virtual ~Padding() {}
};

// A derived class whose Tracked part does not start at the object's address, so that the
// conversions must adjust the pointer.
struct Derived : Padding, Tracked {
    int extra;
    explicit Derived(int v) : Tracked(v), extra(v * 10) {}
};

}  // namespace

namespace core {
CORE_DEFINE_TYPE_NAME(Tracked, "struct Tracked");
}  // namespace core

namespace {

const char kFile[] = "sdk/inc/core/util/smartptr.h";

class SmartPtrTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        Tracked::alive = 0;
        Tracked::deleted = 0;
        blocksBefore = platform::outstandingGlobalBlocks();
    }
    long blocksNow() const { return platform::outstandingGlobalBlocks() - blocksBefore; }

    long blocksBefore = 0;
};

TEST_F(SmartPtrTest, NullPointerOwnsNothingAndAllocatesNothing) {
    platform::resetAllocationCounts();
    {
        core::smartptr<Tracked> empty;
        core::smartptr<Tracked> fromNull(static_cast<Tracked*>(0));
        core::smartptr<Tracked> copy(empty);
        core::smartptr<Tracked> assigned(new Tracked(1));
        assigned = fromNull;  // releases the object, takes no count
        EXPECT_EQ(1, Tracked::deleted);
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(static_cast<bool>(copy));
        EXPECT_EQ(nullptr, assigned.get());
        EXPECT_EQ(0, assigned.getRefCount());
    }
    EXPECT_EQ(1u, platform::allocationCount(platform::AllocKind::Global));  // the one owner's count
    EXPECT_EQ(0, blocksNow());
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(SmartPtrTest, ObjectIsDeletedOnceByTheLastOfFourReleases) {
    auto* first = new core::smartptr<Tracked>(new Tracked(7));
    EXPECT_EQ(1, blocksNow());  // the 4-byte count
    auto* second = new core::smartptr<Tracked>(*first);
    auto* third = new core::smartptr<Tracked>();
    *third = *second;
    auto* fourth = new core::smartptr<Tracked>(*third);
    EXPECT_EQ(4, first->getRefCount());
    EXPECT_EQ(first->get(), fourth->get());

    core::smartptr<Tracked>* order[] = {second, first, fourth};
    for (auto* p : order) {
        delete p;
        EXPECT_EQ(1, Tracked::alive);
        EXPECT_EQ(0, Tracked::deleted);
    }
    EXPECT_EQ(1, third->getRefCount());
    EXPECT_EQ(7, (*third)->value);
    delete third;
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_EQ(0, blocksNow());
}

TEST_F(SmartPtrTest, ConvertedPointerSharesTheCountAndKeepsTheObjectAlive) {
    core::smartptr<Derived> derived;
    {
        core::smartptr<Tracked> base(new Derived(4));
        derived = core::smartptr<Derived>(base);  // the converting copy towards the derived class
        EXPECT_EQ(2, base.getRefCount());
        EXPECT_EQ(static_cast<Tracked*>(derived.get()), base.get());
        EXPECT_NE(static_cast<void*>(derived.get()), static_cast<void*>(base.get()));
    }
    EXPECT_EQ(1, derived.getRefCount());
    EXPECT_EQ(0, Tracked::deleted);
    EXPECT_EQ(4, derived->value);
    EXPECT_EQ(40, derived->extra);

    // Back towards the base: still one count, one deletion.
    core::smartptr<Tracked> again(derived);
    EXPECT_EQ(2, derived.getRefCount());
    derived.reset();
    EXPECT_EQ(0, Tracked::deleted);
    again.reset();
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_EQ(0, blocksNow());
}

TEST_F(SmartPtrTest, AssigningTheHeldObjectLeavesTheCount) {
    core::smartptr<Tracked> a(new Tracked(1));
    core::smartptr<Tracked> b(a);
    a = b;
    EXPECT_EQ(2, a.getRefCount());
    core::smartptr<Tracked>& alias = a;
    a = alias;
    EXPECT_EQ(2, a.getRefCount());
    core::smartptr<Derived> d(new Derived(2));
    core::smartptr<Tracked> viaBase(d);
    viaBase = d;  // converting assignment of the same object
    EXPECT_EQ(2, d.getRefCount());
    EXPECT_EQ(0, Tracked::deleted);
}

TEST_F(SmartPtrTest, AssignmentReleasesTheOldObjectAndSharesTheNew) {
    core::smartptr<Tracked> a(new Tracked(1));
    core::smartptr<Tracked> b(new Tracked(2));
    a = b;
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_EQ(2, a->value);
    EXPECT_EQ(2, b.getRefCount());
    EXPECT_EQ(1, blocksNow());
}

// The pointer being copied may live inside the object that the assignment releases.
struct Chain {
    static int deleted;
    core::smartptr<Chain> next;
    ~Chain() { ++deleted; }
};
int Chain::deleted = 0;

TEST_F(SmartPtrTest, AssigningFromInsideTheReleasedObject) {
    Chain::deleted = 0;
    core::smartptr<Chain> head(new Chain);
    head->next = core::smartptr<Chain>(new Chain);
    Chain* second = head->next.get();
    head = head->next;
    EXPECT_EQ(1, Chain::deleted);
    EXPECT_EQ(second, head.get());
    EXPECT_EQ(1, head.getRefCount());
    head.reset();
    EXPECT_EQ(2, Chain::deleted);
    EXPECT_EQ(0, blocksNow());
}

TEST_F(SmartPtrTest, ResetWithTheHeldObjectReportsAndKeepsIt) {
    core::smartptr<Tracked> p(new Tracked(5));
    core::smartptr<Tracked> copy(p);
    p.reset(p.get());
    EXPECT_TRUE(hasInternalReports(
        capture, {{kFile, "p == 0 || p != _p", "core::smartptr<struct Tracked>::reset"}}));
    EXPECT_EQ(0, Tracked::deleted);
    EXPECT_EQ(2, p.getRefCount());
    EXPECT_EQ(5, p->value);
}

TEST_F(SmartPtrTest, ResetTakesANewObjectWithACountOfItsOwn) {
    core::smartptr<Tracked> p(new Tracked(1));
    core::smartptr<Tracked> shared(p);
    p.reset(new Tracked(2));
    EXPECT_EQ(0, Tracked::deleted);  // still held by shared
    EXPECT_EQ(1, p.getRefCount());
    EXPECT_EQ(1, shared.getRefCount());
    shared.reset();
    EXPECT_EQ(1, Tracked::deleted);
    p.reset();
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(2, Tracked::deleted);
    EXPECT_EQ(0, blocksNow());
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(SmartPtrTest, DereferencingAnEmptyPointerReportsAndYieldsNull) {
    core::smartptr<Tracked> empty;
    EXPECT_EQ(nullptr, empty.operator->());
    EXPECT_TRUE(hasInternalReports(
        capture, {{kFile, "_p != 0", "core::smartptr<struct Tracked>::operator`->'"}}));
}

TEST_F(SmartPtrTest, NoCountBlockLeavesThePointerEmptyWithoutALeak) {
    struct Case {
        const char* name;
        bool viaReset;
    } cases[] = {{"constructor", false}, {"reset", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::deleted = 0;
        core::smartptr<Tracked> p;
        platform::failAllocation(platform::AllocKind::Global, 1, false);
        if (c.viaReset)
            p.reset(new Tracked(3));
        else
            p = core::smartptr<Tracked>(new Tracked(3));
        platform::clearAllocationFaults();
        EXPECT_TRUE(p.isEmpty());
        EXPECT_EQ(0, p.getRefCount());
        EXPECT_EQ(1, Tracked::deleted);
        EXPECT_EQ(0, Tracked::alive);
        EXPECT_EQ(0, blocksNow());
    }
    EXPECT_FALSE(containertest::anyReport(capture));
}

// Four threads copy the pointer and assign the copy to a pointer of type Other, many times over;
// the count must come back to the one reference left.
template <typename Other>
void copyAndReleaseOnFourThreads(core::smartptr<Tracked>& shared) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                core::smartptr<Tracked> copy(shared);
                core::smartptr<Other> another;
                another = copy;
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST_F(SmartPtrTest, CopiesReleasedOnManyThreadsDeleteOnce) {
    core::smartptr<Tracked> shared(new Tracked(9));
    copyAndReleaseOnFourThreads<Tracked>(shared);
    EXPECT_EQ(1, shared.getRefCount());
    EXPECT_EQ(0, Tracked::deleted);
    shared.reset();
    EXPECT_EQ(1, Tracked::deleted);
}

}  // namespace

namespace {

core::smartptr<Tracked> handedBack(core::smartptr<Tracked> pointer) { return pointer; }

// A pointer that goes away hands its reference over: the count ends where the copies would
// have left it, and the object is still deleted exactly once.
TEST_F(SmartPtrTest, MovedReferencesKeepTheCountAndDeleteOnce) {
    core::smartptr<Tracked> first(new (std::nothrow) Tracked(1));
    core::smartptr<Tracked> kept = handedBack(first);
    EXPECT_EQ(2, first.getRefCount());
    EXPECT_EQ(kept.get(), first.get());

    core::smartptr<Tracked> second(new (std::nothrow) Tracked(2));
    kept = handedBack(second);  // the first object loses a reference, the second gains one
    EXPECT_EQ(1, first.getRefCount());
    EXPECT_EQ(2, second.getRefCount());
    EXPECT_EQ(0, Tracked::deleted);

    kept = handedBack(second);  // the same object: nothing changes
    EXPECT_EQ(2, second.getRefCount());

    first = core::smartptr<Tracked>();  // the last reference of the first object
    EXPECT_EQ(1, Tracked::deleted);
    kept = core::smartptr<Tracked>(new (std::nothrow) Tracked(3));
    EXPECT_EQ(1, second.getRefCount());
    second = core::smartptr<Tracked>();
    EXPECT_EQ(2, Tracked::deleted);
    kept = core::smartptr<Tracked>();
    EXPECT_EQ(3, Tracked::deleted);
    EXPECT_EQ(0, Tracked::alive);
}

}  // namespace

namespace {

// The count of an owner is a global block of its own, beside the object's: making an owner
// takes exactly that one block, copies take none, and the last release gives it back.
TEST_F(SmartPtrTest, EachOwnerTakesOneCountBlockOfItsOwn) {
    platform::resetAllocationCounts();
    Tracked* object = new Tracked(4);  // not from the global allocator
    core::smartptr<Tracked> first(object);
    EXPECT_EQ(1u, platform::allocationCount(platform::AllocKind::Global));
    EXPECT_EQ(1, blocksNow());
    {
        core::smartptr<Derived> other(new Derived(5));
        core::smartptr<Tracked> asBase(other);
        core::smartptr<Tracked> copy(first);
        copy = asBase;
        EXPECT_EQ(2u, platform::allocationCount(platform::AllocKind::Global));
        EXPECT_EQ(2, blocksNow());
    }
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_EQ(1, blocksNow());
    first.reset();
    EXPECT_EQ(2, Tracked::deleted);
    EXPECT_EQ(0, blocksNow());
    EXPECT_FALSE(containertest::anyReport(capture));
}

TEST_F(SmartPtrTest, CopiesAsADerivedClassReleasedOnManyThreadsDeleteOnce) {
    core::smartptr<Tracked> shared(core::smartptr<Derived>(new Derived(9)));
    copyAndReleaseOnFourThreads<Derived>(shared);
    EXPECT_EQ(1, shared.getRefCount());
    EXPECT_EQ(0, Tracked::deleted);
    shared.reset();
    EXPECT_EQ(1, Tracked::deleted);
    EXPECT_EQ(0, blocksNow());
}

}  // namespace
