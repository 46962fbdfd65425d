// The string's buffer management: the empty buffer, capacities and growth, copy-on-write,
// writes from inside the own text, the scoped buffer and the reports of bad lengths.
#include "core/string/cstringex.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "tests/core/string/assertreports.h"

using core::CStringW;
using stringtest::assertReports;
using stringtest::headerReport;
using stringtest::kSimple16;
using stringtest::kSimple8;
using stringtest::Report;
using testsupport::W;
using testsupport::WText;

namespace {

class StringTest : public testsupport::FrameworkTest {
protected:
    static core::IStringMgr* mgr() { return core::detail::getStringMgr(); }
    static core::SStringData* nil() {
        core::SStringData* pNil = mgr()->GetNilData();
        pNil->Release();
        return pNil;
    }
    // Out of line: inlined into a test body, g++ -O3 takes the step back to the header for a
    // read before the start of an array and warns.
    __attribute__((noinline)) static int refs(const CStringW& s) { return s._getData()->nRefs; }
    __attribute__((noinline)) static int capacity(const CStringW& s) {
        return s._getData()->nAllocLength;
    }
    static WText text(const CStringW& s) { return W(s.getString(), s.getLength()); }
    static unsigned long heapAllocations() {
        return platform::allocationCount(platform::AllocKind::PrivateHeap);
    }
    // A string of n letters a, b, c, ... on its own exactly sized buffer.
    static CStringW letters(int n) {
        std::vector<unsigned short> chars;
        for (int i = 0; i < n; ++i) chars.push_back(static_cast<unsigned short>('a' + i % 26));
        return CStringW(chars.data(), n, mgr());
    }
    std::vector<Report> reports() const { return assertReports(capture); }
};

TEST_F(StringTest, EmptyStringsTakeNoHeapBlockAndEachHoldsOneReferenceToTheEmptyBuffer) {
    const LONG nBaseRefs = nil()->nRefs;
    platform::resetAllocationCounts();
    {
        CStringW a;
        CStringW b(mgr());
        CStringW c(CORE_WTEXT(""));
        CStringW d(static_cast<const unsigned short*>(nullptr));
        CStringW e(a);
        CStringW f;
        f = b;
        std::vector<CStringW> copies(10, a);
        for (const CStringW* p : {&a, &b, &c, &d, &e, &f}) {
            EXPECT_EQ(nil(), p->_getData());
            EXPECT_EQ(0, p->getLength());
            EXPECT_EQ(0, p->getString()[0]);
        }
        EXPECT_EQ(nBaseRefs + 16, nil()->nRefs);
    }
    EXPECT_EQ(nBaseRefs, nil()->nRefs);
    EXPECT_EQ(0u, heapAllocations());
}

TEST_F(StringTest, ZeroLengthRunGetsItsOwnBufferWhichEmptyKeeps) {
    platform::resetAllocationCounts();
    CStringW s(CORE_WTEXT("x"), 0, mgr());
    EXPECT_EQ(1u, heapAllocations());
    EXPECT_NE(nil(), s._getData());
    EXPECT_EQ(0, s.getLength());
    EXPECT_EQ(7, capacity(s));
    core::SStringData* pOwn = s._getData();
    s.empty();
    EXPECT_EQ(pOwn, s._getData());
}

TEST_F(StringTest, EmptyReturnsATextToTheEmptyBuffer) {
    CStringW s(CORE_WTEXT("abc"));
    s.empty();
    EXPECT_EQ(nil(), s._getData());
    EXPECT_EQ(WText(), text(s));
}

TEST_F(StringTest, CapacitiesAre8kMinus1AndGrowByDoublingUpTo256ThenBy256) {
    struct Case {
        int nStartLength;
        int nStartCapacity;
        int nAppended;
        int nGrownCapacity;
    } const cases[] = {
        {7, 7, 1, 15},       // doubling
        {255, 255, 1, 511},  // still doubling at 255
        {263, 263, 1, 519},  // above 256: steps of 256
        {8, 15, 100, 111},   // the request itself when doubling is not enough
        {300, 303, 600, 903},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nStartLength << " + " << c.nAppended);
        CStringW s = letters(c.nStartLength);
        ASSERT_EQ(c.nStartCapacity, capacity(s));
        const CStringW tail = letters(c.nAppended);
        platform::resetAllocationCounts();
        s.append(tail);
        EXPECT_EQ(1u, heapAllocations());  // one resize of the unshared block
        EXPECT_EQ(c.nGrownCapacity, capacity(s));
        EXPECT_EQ(text(letters(c.nStartLength)) + text(tail), text(s));
    }
}

// Appends of every short length (each has its own way of copying) onto texts whose buffers have
// room, are just full, or are shared, from a source outside the buffer and from the own text.
TEST_F(StringTest, AppendsOfEveryShortLengthKeepTheTextAndItsTerminator) {
    std::vector<unsigned short> source;
    for (int i = 0; i < 40; ++i) source.push_back(static_cast<unsigned short>('A' + i));
    for (int nStart : {0, 1, 7, 13, 15}) {
        for (int nAppended = 1; nAppended <= 40; ++nAppended) {
            for (bool bShared : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << nStart << " + " << nAppended << (bShared ? " shared" : ""));
                CStringW s = letters(nStart);
                CStringW holder(bShared ? s : CStringW());
                s.append(source.data(), nAppended);
                const WText expected = text(letters(nStart)) + W(source.data(), nAppended);
                EXPECT_EQ(expected, text(s));
                EXPECT_EQ(0, s.getString()[s.getLength()]);
                EXPECT_EQ(1, refs(s));
                if (bShared) {
                    EXPECT_EQ(text(letters(nStart)), text(holder));
                }
                // The own text's tail, appended to itself: from inside the buffer.
                const int nTail = nAppended < s.getLength() ? nAppended : s.getLength();
                const WText tail = W(s.getString() + s.getLength() - nTail, nTail);
                s.append(s.getString() + s.getLength() - nTail, nTail);
                EXPECT_EQ(expected + tail, text(s));
                EXPECT_EQ(0, s.getString()[s.getLength()]);
            }
        }
    }
    EXPECT_TRUE(reports().empty());
}

// One character has a shorter path of its own. From anywhere in the own buffer it must do what
// the general path does: a character of the text is copied, the own zero appends nothing, and a
// character of the spare room behind the zero is copied as it stands. With a full buffer the
// character is read before the block is resized.
TEST_F(StringTest, OneCharacterFromTheOwnBufferAppendsAsAnyLengthDoes) {
    struct Case {
        const char* name;
        const char16_t* start;  // the text before the append
        int nIndex;             // where in the own buffer the character comes from
        const char16_t* expected;
    } const cases[] = {
        {"first character", u"abcd", 0, u"abcda"},
        {"last character", u"abcd", 3, u"abcdd"},
        {"the own zero", u"abcd", 4, u"abcd"},
        {"the spare room", u"abcd", 5, u"abcdy"},
        {"full buffer, first character", u"abcdefg", 0, u"abcdefga"},
        {"full buffer, the own zero", u"abcdefg", 7, u"abcdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "abcdxy" cut back to "abcd" leaves "y" in the spare room, behind the zero.
        CStringW s(CORE_WTEXT("abcdxy"));
        s.setString(reinterpret_cast<const unsigned short*>(c.start),
                    static_cast<int>(std::char_traits<char16_t>::length(c.start)));
        ASSERT_EQ(7, capacity(s));
        s.append(s.getString() + c.nIndex, 1);
        EXPECT_EQ(W(c.expected), text(s));
        EXPECT_EQ(0, s.getString()[s.getLength()]);
    }
    EXPECT_TRUE(reports().empty());
}

// Lengths of 0 and below, and a missing source, on a buffer with room: the inline append must
// hand them all to the general path, which changes nothing and reports the bad ones.
TEST_F(StringTest, AppendsWithoutCharactersChangeNothing) {
    struct Case {
        const char* name;
        bool bNullSource;
        int nLength;
        const char* report;  // null: none
    } const cases[] = {
        {"zero length", false, 0, nullptr},
        {"length -1", false, -1, "nLength >= 0"},
        {"the smallest length", false, INT_MIN, "nLength >= 0"},
        {"null source", true, 2, "pszSrc != 0"},
        {"null source, one character", true, 1, "pszSrc != 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        CStringW s(CORE_WTEXT("abc"));
        ASSERT_EQ(7, capacity(s));
        s.append(c.bNullSource ? nullptr : CORE_WTEXT("xy"), c.nLength);
        EXPECT_EQ(W(u"abc"), text(s));
        EXPECT_EQ(0, s.getString()[3]);
        if (c.report == nullptr) {
            EXPECT_TRUE(reports().empty());
        } else {
            EXPECT_EQ((std::vector<Report>{headerReport(c.report, kSimple16 + "append")}),
                      reports());
        }
    }
}

TEST_F(StringTest, WritingToACopyLeavesTheSourceAndDropsItsReference) {
    CStringW a(CORE_WTEXT("hello world"));
    CStringW b(a);
    EXPECT_EQ(a.getString(), b.getString());
    EXPECT_EQ(2, refs(a));

    b.append(CORE_WTEXT("!"), 1);
    EXPECT_EQ(W(u"hello world"), text(a));
    EXPECT_EQ(W(u"hello world!"), text(b));
    EXPECT_EQ(1, refs(a));
    EXPECT_EQ(1, refs(b));

    CStringW c = a;
    c.setString(CORE_WTEXT("other"), 5);
    EXPECT_EQ(W(u"hello world"), text(a));
    EXPECT_EQ(W(u"other"), text(c));
    EXPECT_EQ(1, refs(a));
}

TEST_F(StringTest, SetStringFromInsideTheOwnTextMovesTheTailToTheFront) {
    for (bool bShared : {false, true}) {
        SCOPED_TRACE(bShared ? "shared" : "unshared");
        CStringW s(CORE_WTEXT("abcdefgh"));
        CStringW holder(bShared ? s : CStringW());
        s.setString(s.getString() + 2, s.getLength() - 2);
        EXPECT_EQ(W(u"cdefgh"), text(s));
        if (bShared) {
            EXPECT_EQ(W(u"abcdefgh"), text(holder));
        }
    }
}

TEST_F(StringTest, AppendingAStringToItselfDoublesIt) {
    for (bool bShared : {false, true}) {
        SCOPED_TRACE(bShared ? "shared" : "unshared");
        CStringW s = letters(200);  // capacity 207: every doubling resizes (and may move) the block
        CStringW holder(bShared ? s : CStringW());
        WText expected = text(s);
        for (int i = 0; i < 3; ++i) {
            s.append(s);
            expected = expected + expected;
            EXPECT_EQ(expected, text(s));
        }
        if (bShared) {
            EXPECT_EQ(text(letters(200)), text(holder));
        }
    }
}

TEST_F(StringTest, InnerZerosCountInTheLengthAndSurviveCopies) {
    const unsigned short chars[] = {'a', 0, 'b', 0, 'c'};
    CStringW s(chars, 5, mgr());
    EXPECT_EQ(5, s.getLength());
    CStringW copy(s);
    CStringW assigned;
    assigned = s;
    copy.append(CORE_WTEXT("d"), 1);
    EXPECT_EQ(W(chars, 5), text(assigned));
    EXPECT_EQ(W(chars, 5), text(CStringW(chars, 5)));
    EXPECT_EQ(W(chars, 5) + W(u"d"), text(copy));
}

TEST_F(StringTest, AssignmentSharesAndReleasesTheOldBuffer) {
    CStringW a(CORE_WTEXT("first"));
    CStringW b(CORE_WTEXT("second"));
    CStringW keep(b);
    EXPECT_EQ(2, refs(b));

    b = a;  // b's old buffer loses a reference, a's gains one
    EXPECT_EQ(a.getString(), b.getString());
    EXPECT_EQ(2, refs(a));
    EXPECT_EQ(1, refs(keep));

    b = a;  // already sharing: nothing changes
    EXPECT_EQ(2, refs(a));
    const CStringW& self = b;
    b = self;
    EXPECT_EQ(2, refs(a));
    EXPECT_EQ(W(u"first"), text(b));
}

TEST_F(StringTest, LeftSharesTheWholeTextAndCopiesAPrefix) {
    struct Case {
        int nCount;
        WText expected;
        bool bShares;
    } const cases[] = {
        {10, W(u"hello"), true}, {5, W(u"hello"), true}, {2, W(u"he"), false},
        {0, W(u""), false},      {-3, W(u""), false},
    };
    const CStringW s(CORE_WTEXT("hello"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCount);
        const CStringW l = s.left(c.nCount);
        EXPECT_EQ(c.expected, text(l));
        EXPECT_EQ(c.bShares, l._getData() == s._getData());
        if (c.expected.size() == 0) {
            EXPECT_EQ(7, capacity(l));  // a new buffer, not the empty one
        }
    }
    const CStringW emptyString;
    EXPECT_EQ(emptyString._getData(), emptyString.left(0)._getData());
}

TEST_F(StringTest, ConcatenationBuildsANewStringAndLeavesTheOperands) {
    const CStringW a(CORE_WTEXT("abc"));
    EXPECT_EQ(W(u"abcdef"), text(a + CORE_WTEXT("def")));
    EXPECT_EQ(W(u"xyzabc"), text(CORE_WTEXT("xyz") + a));
    EXPECT_EQ(W(u"abcabc"), text(a + a));
    const CStringW copy = a + static_cast<const unsigned short*>(nullptr);
    EXPECT_EQ(W(u"abc"), text(copy));
    EXPECT_NE(a._getData(), copy._getData());
    EXPECT_EQ(W(u"abc"), text(a));
    EXPECT_EQ(1, refs(a));
}

TEST_F(StringTest, ScopedBufferTakesTheLengthFromTheTerminatorOrAsGiven) {
    CStringW s(CORE_WTEXT("old text"));
    CStringW shared(s);
    {
        core::CStringBufferT<unsigned short> buffer(s, 260, core::LENGTH_FROM_TERMINATOR);
        unsigned short* p = buffer;
        ASSERT_NE(nullptr, p);
        EXPECT_GE(capacity(s), 260);
        const WText written = W(u"\\Windows\\wceload.exe");
        std::copy(written.chars.begin(), written.chars.end(), p);
        p[written.size()] = 0;
    }
    EXPECT_EQ(W(u"\\Windows\\wceload.exe"), text(s));
    EXPECT_EQ(W(u"old text"), text(shared));

    {
        core::CStringBufferT<unsigned short> buffer(s, 3);
        buffer.getBuffer()[0] = 'x';
    }
    EXPECT_EQ(W(u"xWi"), text(s));

    {
        core::CStringBufferT<unsigned short> buffer(
            s, 4, core::CStringBufferT<unsigned short>::LENGTH_PRESET);
        EXPECT_EQ(4, s.getLength());  // set before the platform call fills the buffer
        std::copy_n(u"wxyz", 4, buffer.getBuffer());
    }
    EXPECT_EQ(W(u"wxyz"), text(s));
}

TEST_F(StringTest, ReleaseBufferWithoutATerminatorStopsAtTheCapacity) {
    CStringW s;
    unsigned short* p = s.getBuffer(10);
    ASSERT_NE(nullptr, p);
    const int nCapacity = capacity(s);
    for (int i = 0; i <= nCapacity; ++i) p[i] = 'z';
    s.releaseBuffer();
    EXPECT_EQ(nCapacity, s.getLength());
    EXPECT_EQ(0, s.getString()[nCapacity]);
}

TEST_F(StringTest, LengthsOutsideTheCapacityAreReportedAndChangeNothing) {
    const std::string kOutOfSpace = "\"new length out of space :-)\" && 0";
    CStringW s(CORE_WTEXT("abc"));
    s.releaseBufferSetLength(-1);
    EXPECT_EQ((std::vector<Report>{
                  headerReport("nNewLength >= 0", kSimple16 + "releaseBufferSetLength"),
                  headerReport("nLength >= 0", kSimple16 + "_setLength"),
                  headerReport(kOutOfSpace, kSimple16 + "_setLength"),
              }),
              reports());
    capture.clear();
    s.releaseBuffer(capacity(s) + 1);
    EXPECT_EQ((std::vector<Report>{
                  headerReport("nLength <= _getData()->nAllocLength", kSimple16 + "_setLength"),
                  headerReport(kOutOfSpace, kSimple16 + "_setLength"),
              }),
              reports());
    EXPECT_EQ(W(u"abc"), text(s));

    capture.clear();
    core::CStringA a(static_cast<const char*>("ab"));
    a.releaseBufferSetLength(-2);
    ASSERT_EQ(3u, reports().size());
    EXPECT_EQ(headerReport("nNewLength >= 0", kSimple8 + "releaseBufferSetLength"), reports()[0]);
    EXPECT_EQ(2, a.getLength());
}

TEST_F(StringTest, NullSourceWithALengthGivesAnEmptyStringOnTheEmptyBuffer) {
    CStringW s(static_cast<const unsigned short*>(nullptr), 3, mgr());
    EXPECT_EQ((std::vector<Report>{headerReport("\"E_INVALIDARG\" && 0", kSimple16 + "__ctor")}),
              reports());
    EXPECT_EQ(nil(), s._getData());
}

TEST_F(StringTest, AStringWithoutManagerHasNoBufferYetIsSafeToUse) {
    CStringW s(static_cast<core::IStringMgr*>(nullptr));
    EXPECT_EQ((std::vector<Report>{
                  headerReport("pStringMgr != 0", kSimple16 + "__ctor"),
                  headerReport("\"invalid parameter - srtingMgr is not initialized??\" && 0",
                               kSimple16 + "ThrowParameterInvalidException"),
              }),
              reports());
    EXPECT_EQ(0, s.getLength());
    EXPECT_EQ(0, s.getString()[0]);
    EXPECT_EQ(mgr(), s.getManager());

    CStringW copy(s);
    CStringW assigned(CORE_WTEXT("x"));
    assigned = s;
    EXPECT_EQ(0, copy.getLength());
    EXPECT_EQ(0, assigned.getLength());
    s.empty();
    s.releaseBuffer();
    EXPECT_EQ(0, s.replaceAll(CORE_WTEXT("a"), CORE_WTEXT("b")));
    EXPECT_EQ(0, s.mid(0, 3).getLength());
    EXPECT_EQ(W(u"tail"), text(s + CORE_WTEXT("tail")));

    // The first write takes a buffer from the process-wide manager.
    s.append(CORE_WTEXT("abc"), 3);
    EXPECT_EQ(W(u"abc"), text(s));
    EXPECT_EQ(mgr(), s._getData()->pStringMgr);
    copy.format(CORE_WTEXT("%d"), 42);
    EXPECT_EQ(W(u"42"), text(copy));
}

TEST_F(StringTest, ReferenceCountChecksReportAndLeaveTheCount) {
    core::SStringData header{mgr(), 0, 0, 0};
    header.AddRef();
    EXPECT_EQ(0, header.nRefs);
    header.Release();
    EXPECT_EQ(0, header.nRefs);
    core::CNilStringData nilData;
    nilData.SetManager(mgr());
    nilData.SetManager(nullptr);
    EXPECT_EQ(nullptr, nilData.pStringMgr);
    EXPECT_EQ((std::vector<Report>{
                  headerReport("nRefs > 0", "core::SStringData::AddRef"),
                  headerReport("nRefs != 0", "core::SStringData::Release"),
                  headerReport("pStringMgr == 0", "core::CNilStringData::SetManager"),
              }),
              reports());
}

}  // namespace
