// The string manager on its private heap: rounding of capacities, bad requests, and what strings
// keep when the heap refuses a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string/cstringex.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "tests/core/string/assertreports.h"

using core::CStringW;
using stringtest::assertReports;
using stringtest::headerReport;
using stringtest::kSimple16;
using stringtest::kSourceFile;
using stringtest::kString16;
using stringtest::Report;
using testsupport::W;
using testsupport::WText;

namespace {

// Gives the tests the concrete manager, so they can call Allocate and Reallocate directly, and a
// way to make a chosen heap request fail.
class StringMgrTest : public testsupport::FrameworkTest {
protected:
    static core::detail::CStringMgr* mgr() { return core::detail::getStringMgr(); }
    static WText text(const CStringW& s) { return W(s.getString(), s.getLength()); }
    std::vector<Report> reports() const { return assertReports(capture); }
    // The report expected whenever a string is refused a block. It names the string class's
    // function and not the manager, since the manager itself just returns null.
    static Report noMemory() {
        return headerReport("\"no more memory\" && 0", kSimple16 + "ThrowMemoryException");
    }
    // The k-th private-heap request from now on fails (and only that one).
    static void failHeapRequest(unsigned long k) {
        platform::failAllocation(platform::AllocKind::PrivateHeap, k, false);
    }
};

// A manager of the test's own, on the process-wide manager's blocks, whose copies are to be made
// on the manager that Clone names (itself by default).
class CloningMgr : public core::IStringMgr {
public:
    explicit CloningMgr(core::IStringMgr* pCloneTo = nullptr)
        : m_pCloneTo(pCloneTo != nullptr ? pCloneTo : this) {
        // Ties the empty buffer to this manager, as Allocate does for heap blocks, so a string
        // standing on it is led back here.
        m_nil.SetManager(this);
    }
    core::SStringData* Allocate(int nChars, int nCharSize) override {
        core::SStringData* pData = core::detail::getStringMgr()->Allocate(nChars, nCharSize);
        // The block comes from the process-wide manager but is marked as this one's. Through this
        // mark a copy asks this manager's Clone and the release comes back to this Free.
        if (pData != nullptr) pData->pStringMgr = this;
        return pData;
    }
    void Free(core::SStringData* pData) override {
        // The empty buffer is a member of this object and not a heap block, so it must not reach
        // the heap's Free.
        if (pData != &m_nil) core::detail::getStringMgr()->Free(pData);
    }
    core::SStringData* Reallocate(core::SStringData* pData, int nChars, int nCharSize) override {
        return core::detail::getStringMgr()->Reallocate(pData, nChars, nCharSize);
    }
    core::SStringData* GetNilData() override {
        // Counts a reference for the caller, who has to release it again.
        m_nil.AddRef();
        return &m_nil;
    }
    core::IStringMgr* Clone() override {
        // Counted so that the tests can tell whether a copy asked the manager at all, and how
        // often.
        ++clones;
        return m_pCloneTo;
    }
    int clones = 0;

private:
    core::CNilStringData m_nil;
    // Not owned and not null after construction: it is either the manager passed in or this
    // object.
    core::IStringMgr* m_pCloneTo;
};

// Copies share the buffer only when the source's manager clones to itself; the process-wide
// manager does, and is not asked.
TEST_F(StringMgrTest, ACopySharesOnlyWhenTheManagerClonesToItself) {
    const unsigned short kText[] = {'c', 'o', 'p', 'y'};
    {
        const CStringW onProcessMgr(kText, 4, mgr());
        const CStringW copy(onProcessMgr);
        EXPECT_EQ(onProcessMgr.getString(), copy.getString());
        EXPECT_EQ(2, copy._getData()->nRefs);
    }
    {
        // Declared before the strings, so it is destroyed after them. They hold blocks that point
        // back to it and are released through it.
        CloningMgr own;
        const CStringW source(kText, 4, &own);
        const CStringW copy(source);
        EXPECT_EQ(1, own.clones);
        EXPECT_EQ(source.getString(), copy.getString());
        EXPECT_EQ(2, source._getData()->nRefs);
    }
    {
        CloningMgr toProcessMgr(mgr());
        const CStringW source(kText, 4, &toProcessMgr);
        // Leaves the block of the source out of the count, so the single allocation expected below
        // is the copy's own.
        platform::resetAllocationCounts();
        CStringW copy(source);
        EXPECT_EQ(1, toProcessMgr.clones);
        EXPECT_EQ(1u, platform::allocationCount(platform::AllocKind::PrivateHeap));
        EXPECT_NE(source.getString(), copy.getString());
        // The copy belongs to the manager that Clone named, and the source's count stays at 1
        // because no reference was taken.
        EXPECT_EQ(mgr(), copy._getData()->pStringMgr);
        EXPECT_EQ(1, source._getData()->nRefs);
        EXPECT_EQ(W(u"copy"), text(copy));
        // Assignment from the other manager copies the characters as well.
        CStringW assigned(kText, 2, mgr());
        // Both sides have different managers here, so taking over the source's buffer would put a
        // block of the other manager into this string.
        assigned = source;
        EXPECT_NE(source.getString(), assigned.getString());
        EXPECT_EQ(W(u"copy"), text(assigned));
        EXPECT_EQ(1, source._getData()->nRefs);
    }
    EXPECT_TRUE(reports().empty());
}

// One place is added for the terminator, the sum is rounded up to a multiple of 8 and the
// terminator is taken off again: 7 gives 8 and capacity 7, while 8 gives 9, then 16 and capacity
// 15.
TEST_F(StringMgrTest, AllocateRoundsTheCountPlusTerminatorUpToAMultipleOf8) {
    struct Case {
        int nChars;
        int nCapacity;
    } const cases[] = {{0, 7}, {1, 7}, {7, 7}, {8, 15}, {15, 15}, {16, 23}, {1000, 1007}};
    for (const Case& c : cases) {
        // The capacity is in characters, so it must come out the same for one-byte and two-byte
        // characters.
        for (int nCharSize : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.nChars << " x " << nCharSize);
            core::SStringData* pData = mgr()->Allocate(c.nChars, nCharSize);
            ASSERT_NE(nullptr, pData);
            EXPECT_EQ(mgr(), pData->pStringMgr);
            EXPECT_EQ(c.nCapacity, pData->nAllocLength);
            EXPECT_EQ(0, pData->nDataLength);
            EXPECT_EQ(1, pData->nRefs);
            // The whole capacity and its terminator are writable (AddressSanitizer checks).
            memset(pData->data(), 'x', static_cast<size_t>(c.nCapacity + 1) * nCharSize);
            mgr()->Free(pData);
        }
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(StringMgrTest, ReallocateKeepsTheHeaderAndTheText) {
    core::SStringData* pData = mgr()->Allocate(5, 2);
    ASSERT_NE(nullptr, pData);
    // Set by hand, because Allocate returns a block with data length 0.
    pData->nDataLength = 5;
    unsigned short* pch = static_cast<unsigned short*>(pData->data());
    // Fills all 8 places of the block, the 7 of the capacity and the one for the terminator,
    // although the data length says 5.
    for (int i = 0; i <= 7; ++i) pch[i] = static_cast<unsigned short>('a' + i);
    // The old pointer must not be used after success, since the block may have moved. 4000 + 1
    // rounds up to 4008, so the capacity is 4007.
    core::SStringData* pGrown = mgr()->Reallocate(pData, 4000, 2);
    ASSERT_NE(nullptr, pGrown);
    EXPECT_EQ(4007, pGrown->nAllocLength);
    EXPECT_EQ(5, pGrown->nDataLength);
    EXPECT_EQ(1, pGrown->nRefs);
    // All 8 characters survive, so the move covers the whole old block and not just the 5 counted
    // as data.
    EXPECT_EQ(W(u"abcdefgh"), W(static_cast<unsigned short*>(pGrown->data()), 8));
    mgr()->Free(pGrown);
}

TEST_F(StringMgrTest, BadRequestsAreReportedAndRefused) {
    core::SStringData* pData = mgr()->Allocate(3, 2);
    ASSERT_NE(nullptr, pData);
    struct Case {
        const char* name;
        // One signature for both kinds of request. The Allocate rows ignore the block; the
        // Reallocate rows need a live one to refuse.
        core::SStringData* (*request)(core::detail::CStringMgr*, core::SStringData*);
        const char* condition;
        const char* function;
    } const cases[] = {
        {"Allocate size 0",
         [](core::detail::CStringMgr* m, core::SStringData*) { return m->Allocate(4, 0); },
         "nCharSize > 0", "core::detail::CStringMgr::Allocate"},
        {"Allocate count -1",
         [](core::detail::CStringMgr* m, core::SStringData*) { return m->Allocate(-1, 2); }, "0",
         "core::detail::CStringMgr::Allocate"},
        {"Reallocate size -2",
         [](core::detail::CStringMgr* m, core::SStringData* p) { return m->Reallocate(p, 40, -2); },
         "nCharSize > 0", "core::detail::CStringMgr::Reallocate"},
        {"Reallocate count -5",
         [](core::detail::CStringMgr* m, core::SStringData* p) { return m->Reallocate(p, -5, 2); },
         "0", "core::detail::CStringMgr::Reallocate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        EXPECT_EQ(nullptr, c.request(mgr(), pData));
        EXPECT_EQ((std::vector<Report>{Report{kSourceFile, c.condition, c.function}}), reports());
    }
    // A refused Reallocate leaves the old block valid and with its owner, who still has to free
    // it.
    EXPECT_EQ(7, pData->nAllocLength);
    mgr()->Free(pData);
}

TEST_F(StringMgrTest, ConstructorsLeaveTheStringEmptyWhenTheHeapRefuses) {
    // This call takes a reference of its own, which keeps the buffer counted during the test and
    // is given back at the end.
    core::SStringData* pNil = mgr()->GetNilData();
    failHeapRequest(1);
    CStringW a(CORE_WTEXT("abc"), 3, mgr());
    EXPECT_EQ(pNil, a._getData());
    EXPECT_EQ((std::vector<Report>{noMemory()}), reports());
    // The first report has set up the logger, whose strings hold the empty buffer too: count
    // from here.
    const LONG nNilRefs = pNil->nRefs;
    {
        failHeapRequest(1);
        CStringW b(CORE_WTEXT("text"));
        EXPECT_EQ(pNil, b._getData());
        EXPECT_EQ(0, b.getLength());

        failHeapRequest(1);
        core::CStringA c(CORE_WTEXT("bytes"), 5);
        EXPECT_EQ(0, c.getLength());
        // The 16-bit and the 8-bit string fall back to the same empty buffer, each with one
        // reference, hence plus 2.
        EXPECT_EQ(nNilRefs + 2, pNil->nRefs);
    }
    EXPECT_EQ(nNilRefs, pNil->nRefs);  // no reference lost or leaked
    pNil->Release();
}

TEST_F(StringMgrTest, FailedGrowthKeepsTheOldTextAndBuffer) {
    struct Case {
        const char* name;
        // Each write needs more than the capacity of 7. For format it is the estimate of 24 that
        // forces the growth, although the printed "1" would fit.
        void (*write)(CStringW&);
    } const cases[] = {
        {"append", [](CStringW& s) { s.append(CORE_WTEXT("0123456789"), 10); }},
        {"setString", [](CStringW& s) { s.setString(CORE_WTEXT("0123456789"), 10); }},
        {"getBuffer", [](CStringW& s) { EXPECT_EQ(nullptr, s.getBuffer(100)); }},
        {"format", [](CStringW& s) { s.format(CORE_WTEXT("%d"), 1); }},
        {"appendFormat", [](CStringW& s) { s.appendFormat(CORE_WTEXT("%s"), CORE_WTEXT("x")); }},
        {"replaceAll",
         [](CStringW& s) {
             // Returns 0 although "b" occurs: with the growth refused nothing was replaced.
             EXPECT_EQ(0, s.replaceAll(CORE_WTEXT("b"), CORE_WTEXT("0123456789")));
         }},
    };
    // Unshared, the string's own block has to grow; shared, a new block is needed. Either request
    // can be refused, and both must leave the string as it was.
    for (bool bShared : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (bShared ? " shared" : " unshared"));
            CStringW s(CORE_WTEXT("abcdefg"));  // capacity 7, full
            CStringW holder(bShared ? s : CStringW());
            core::SStringData* pOld = s._getData();
            capture.clear();
            failHeapRequest(1);
            c.write(s);
            // Removes the fault before the checks, so that allocations made from here on cannot
            // run into it.
            platform::clearAllocationFaults();
            EXPECT_EQ(W(u"abcdefg"), text(s));
            EXPECT_EQ(pOld, s._getData());
            // In the shared case the string must still hold its reference, so the old buffer may
            // be let go only once the new one exists.
            EXPECT_EQ(bShared ? 2 : 1, s._getData()->nRefs);
            const std::vector<Report> got = reports();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(noMemory(), got.back());
        }
    }
}

// The room of the estimate holds a sign on top of a precision that fills it: the print needs no
// second growth, so a refused second request changes nothing.
TEST_F(StringMgrTest, APrintFillingItsRoomNeedsNoSecondGrowth) {
    CStringW s(CORE_WTEXT("keep"));
    // The first request, for the room of the estimate, succeeds. A second growth would fail and
    // leave a report, so the empty list at the end shows that none was needed.
    failHeapRequest(2);
    s.appendFormat(CORE_WTEXT("%+.35d"), 5);
    platform::clearAllocationFaults();
    // Precision 35 gives 34 zeros and the 5. With the sign and "keep" that makes 40 characters.
    EXPECT_EQ(W(u"keep+") + W(std::u16string(34, u'0').c_str()) + W(u"5"), text(s));
    EXPECT_TRUE(reports().empty());
}

}  // namespace
