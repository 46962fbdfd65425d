// The two assertion kinds as they appear on the debugger, and the call-stack dump that follows
// a failed CORE_ASSERT: its address classes and its cut into debugger prints.
#include <gtest/gtest.h>

#include <stdint.h>

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/logtestsupport.h"

using testsupport::W;
using testsupport::WFromUtf8;
using testsupport::WText;

namespace {

// Return addresses the next call-stack snapshot will hand out. A test fills this list, makes an
// assertion fail or calls dumpCallStack, and then compares what the capture recorded. It is shared
// by the whole file, so SetUp empties it before each test.
std::vector<ULONG_PTR> g_frames;

// Stands in for the real stack walk. It copies at most maxFrames addresses and returns how many it
// wrote, so an empty list yields 0 and a longer list is cut at the caller's limit. Only
// dwReturnAddr is set; other fields keep what the caller had in them.
ULONG fakeSnapshot(ULONG maxFrames, CallSnapshot frames[]) {
    ULONG n = 0;
    for (; n < maxFrames && n < g_frames.size(); ++n) frames[n].dwReturnAddr = g_frames[n];
    return n;
}

// An expected line written with 32-bit addresses ("0x8C012345"), with each address widened to the
// digits "0x%p" prints for a pointer of this build.
std::string withPointerWidth(const std::string& text) {
    // Two hex digits per byte: 8 with 32-bit pointers, 16 with 64-bit ones.
    const size_t digits = 2 * sizeof(void*);
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // Near the end of the text, compare looks at the one character that is left, which cannot
        // equal "0x", so no bounds check is needed.
        if (text.compare(i, 2, "0x") == 0) {
            // Relies on addresses being written with exactly 8 digits. On a 64-bit build
            // "0x8C012345" becomes "0x000000008C012345"; on a 32-bit build no zeros are added and
            // the text stays as it was.
            result += "0x" + std::string(digits - 8, '0');
            // Steps over the 'x'; the loop's own increment then moves on to the first digit.
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

const char* const kDumpHead = "*** Call Stack:\r\n***     Location    PhysAdr    VirtAdr(map)\r\n";
const char* const kApplicationFrame = "*** 01: APPLICATION 0x00011234 0x00011234\r\n";

// Puts the fake snapshot in place for each test, on top of the logging fixture that supplies the
// capture.
class AssertTest : public logtest::LoggingTest {
protected:
    void SetUp() override {
        logtest::LoggingTest::SetUp();
        // The list outlives a test, and the tests that expect a bare heading depend on it being
        // empty here.
        g_frames.clear();
        platform::setCallStackSource(&fakeSnapshot);
    }
    void TearDown() override {
        // Takes the fake out again so that later suites in the same process do not get their
        // frames from this file.
        platform::setCallStackSource(nullptr);
        logtest::LoggingTest::TearDown();
    }
};

int g_failLine = 0;
// Fails for every value except 2. The parameter's name matters, since the condition is reported as
// the text 'value == 2'.
void failingFunction(int value) {
    // The report names this string as the function, not failingFunction.
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::getMessage");
    // The assertion must stay on the very next line: a comment or blank line put between the two
    // makes the expected line number wrong.
    g_failLine = __LINE__ + 1;
    CORE_ASSERT(value == 2);
}

TEST_F(AssertTest, FailedAssertIsReportedThroughAlwaysThenTheStackIsDumped) {
    g_frames = {0x00011234u};
    const LONG before = core::log::g_assertFailureCount;
    failingFunction(1);
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);

    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].channel, platform::DebugChannel::DebugOutput);
    EXPECT_EQ(capture.records()[0].text,
              WFromUtf8("\r\ntests/core/util/coreassert_test.cpp(" + std::to_string(g_failLine) +
                        ") : CORE_ASSERT COND 'value == 2' failed in function "
                        "'soa::messaging::MessageAccessor::getMessage'\r\n"));
    EXPECT_EQ(capture.records()[1].channel, platform::DebugChannel::DebugPrint);
    EXPECT_EQ(capture.records()[1].text,
              WFromUtf8(std::string("\r\n") + kDumpHead + withPointerWidth(kApplicationFrame)));
    // The report was an error record of "ALWAYS".
    EXPECT_EQ(core::log::alwaysLogger().m_flags & core::log::LOG_FLUSHED, 0u);

    capture.clear();
    failingFunction(2);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);
}

// Disabling the logger silences only the report line. The dump and the counter do not depend on
// it.
TEST_F(AssertTest, WithAlwaysDisabledTheStackIsStillDumpedAndTheFailureCounted) {
    core::log::alwaysLogger().m_flags |= core::log::LOG_DISABLED;
    const LONG before = core::log::g_assertFailureCount;
    failingFunction(1);
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);
    EXPECT_TRUE(debugOutput().empty());
    // No frames were queued, so the dump consists of the heading alone.
    EXPECT_EQ(debugPrints(), std::vector<WText>{WFromUtf8(std::string("\r\n") + kDumpHead)});
}

// Fails for a null pointer; the reported condition is the text 'text != 0', so the parameter's
// name is part of the expectation.
void failingInternal(const char* text) {
    CORE_FUNCTION_NAME("core::container::memory::Construct");
    // As in failingFunction, nothing may come between this line and the assertion.
    g_failLine = __LINE__ + 1;
    CORE_INTERNAL_ASSERT(text != 0);
}

// The internal kind has its own counter, writes straight to the debug print channel and dumps no
// stack.
TEST_F(AssertTest, FailedInternalAssertPrintsOneLineAndLogsNothing) {
    // A frame is queued on purpose: if a dump did follow, it would show up as an extra record
    // below.
    g_frames = {0x00011234u};
    const LONG before = core::log::g_internalAssertFailureCount;
    failingInternal(nullptr);
    EXPECT_EQ(core::log::g_internalAssertFailureCount, before + 1);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].channel, platform::DebugChannel::DebugPrint);
    EXPECT_EQ(capture.records()[0].text,
              WFromUtf8("\r\ntests/core/util/coreassert_test.cpp(" + std::to_string(g_failLine) +
                        ") : CORE_INTERNAL_ASSERT COND 'text != 0' failed in function "
                        "'core::container::memory::Construct'\r\n"));
}

// Dumps one address at a time, mostly the first and last ones of each class, to fix where the
// classes meet.
TEST_F(AssertTest, DumpClassesTheAddressesByTheUnitsMap) {
    struct Case {
        ULONG_PTR address;
        const char* line;
    };
    // Kernel addresses start at 0x80000000 and run to the top. XIP DLL covers 0x02000000 to
    // 0x03FFFFFE, so 0x03FFFFFF already counts as an application address. For applications the
    // second column keeps the low 24 bits: 0x7FFFFFFF gives 0x00FFFFFF, while 0x00011234 is
    // unchanged.
    const Case cases[] = {
        {0x8C012345u, "*** 01: CE KERNEL   0x8C012345 ----------\r\n"},
        {0x80000000u, "*** 01: CE KERNEL   0x80000000 ----------\r\n"},
        {0xFFFFFFFFu, "*** 01: CE KERNEL   0xFFFFFFFF ----------\r\n"},
        {0x02A01234u, "*** 01: XIP DLL     0x02A01234 ----------\r\n"},
        {0x02000000u, "*** 01: XIP DLL     0x02000000 ----------\r\n"},
        {0x03FFFFFEu, "*** 01: XIP DLL     0x03FFFFFE ----------\r\n"},
        {0x03FFFFFFu, "*** 01: APPLICATION 0x03FFFFFF 0x00FFFFFF\r\n"},
        {0x01FFFFFFu, "*** 01: APPLICATION 0x01FFFFFF 0x00FFFFFF\r\n"},
        {0x00011234u, "*** 01: APPLICATION 0x00011234 0x00011234\r\n"},
        {0x7FFFFFFFu, "*** 01: APPLICATION 0x7FFFFFFF 0x00FFFFFF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this, debugPrints would still hold the dumps of the earlier cases.
        capture.clear();
        // A single frame per dump is why each expected line is numbered 01.
        g_frames = {c.address};
        core::log::dumpCallStack();
        EXPECT_EQ(debugPrints(), std::vector<WText>{WFromUtf8(std::string("\r\n") + kDumpHead +
                                                              withPointerWidth(c.line))});
    }
}

// The prints of a dump of 30 frames (a kernel, an execute-in-place and an application address in
// turn): a print goes out after the line that takes it past 205 characters, and each begins with
// CR LF. The lines are longer with 64-bit pointers, so the cuts fall elsewhere.
const char* const kThirtyFramePrints[] = {
#if UINTPTR_MAX > 0xFFFFFFFFu
    // 225 characters
    "\r\n*** Call Stack:\r\n"
    "***     Location    PhysAdr    VirtAdr(map)\r\n"
    "*** 01: CE KERNEL   0x000000008C000000 ----------\r\n"
    "*** 02: XIP DLL     0x0000000002A00001 ----------\r\n"
    "*** 03: APPLICATION 0x0000000000010002 0x0000000000010002\r\n",
    // 214 characters
    "\r\n*** 04: CE KERNEL   0x000000008C000003 ----------\r\n"
    "*** 05: XIP DLL     0x0000000002A00004 ----------\r\n"
    "*** 06: APPLICATION 0x0000000000010005 0x0000000000010005\r\n"
    "*** 07: CE KERNEL   0x000000008C000006 ----------\r\n",
    // 214 characters
    "\r\n*** 08: XIP DLL     0x0000000002A00007 ----------\r\n"
    "*** 09: APPLICATION 0x0000000000010008 0x0000000000010008\r\n"
    "*** 10: CE KERNEL   0x000000008C000009 ----------\r\n"
    "*** 11: XIP DLL     0x0000000002A0000A ----------\r\n",
    // 222 characters
    "\r\n*** 12: APPLICATION 0x000000000001000B 0x000000000001000B\r\n"
    "*** 13: CE KERNEL   0x000000008C00000C ----------\r\n"
    "*** 14: XIP DLL     0x0000000002A0000D ----------\r\n"
    "*** 15: APPLICATION 0x000000000001000E 0x000000000001000E\r\n",
    // 214 characters
    "\r\n*** 16: CE KERNEL   0x000000008C00000F ----------\r\n"
    "*** 17: XIP DLL     0x0000000002A00010 ----------\r\n"
    "*** 18: APPLICATION 0x0000000000010011 0x0000000000010011\r\n"
    "*** 19: CE KERNEL   0x000000008C000012 ----------\r\n",
    // 214 characters
    "\r\n*** 20: XIP DLL     0x0000000002A00013 ----------\r\n"
    "*** 21: APPLICATION 0x0000000000010014 0x0000000000010014\r\n"
    "*** 22: CE KERNEL   0x000000008C000015 ----------\r\n"
    "*** 23: XIP DLL     0x0000000002A00016 ----------\r\n",
    // 222 characters
    "\r\n*** 24: APPLICATION 0x0000000000010017 0x0000000000010017\r\n"
    "*** 25: CE KERNEL   0x000000008C000018 ----------\r\n"
    "*** 26: XIP DLL     0x0000000002A00019 ----------\r\n"
    "*** 27: APPLICATION 0x000000000001001A 0x000000000001001A\r\n",
    // 163 characters
    "\r\n*** 28: CE KERNEL   0x000000008C00001B ----------\r\n"
    "*** 29: XIP DLL     0x0000000002A0001C ----------\r\n"
    "*** 30: APPLICATION 0x000000000001001D 0x000000000001001D\r\n",
#else
    // 236 characters
    "\r\n*** Call Stack:\r\n"
    "***     Location    PhysAdr    VirtAdr(map)\r\n"
    "*** 01: CE KERNEL   0x8C000000 ----------\r\n"
    "*** 02: XIP DLL     0x02A00001 ----------\r\n"
    "*** 03: APPLICATION 0x00010002 0x00010002\r\n"
    "*** 04: CE KERNEL   0x8C000003 ----------\r\n",
    // 217 characters
    "\r\n*** 05: XIP DLL     0x02A00004 ----------\r\n"
    "*** 06: APPLICATION 0x00010005 0x00010005\r\n"
    "*** 07: CE KERNEL   0x8C000006 ----------\r\n"
    "*** 08: XIP DLL     0x02A00007 ----------\r\n"
    "*** 09: APPLICATION 0x00010008 0x00010008\r\n",
    // 217 characters
    "\r\n*** 10: CE KERNEL   0x8C000009 ----------\r\n"
    "*** 11: XIP DLL     0x02A0000A ----------\r\n"
    "*** 12: APPLICATION 0x0001000B 0x0001000B\r\n"
    "*** 13: CE KERNEL   0x8C00000C ----------\r\n"
    "*** 14: XIP DLL     0x02A0000D ----------\r\n",
    // 217 characters
    "\r\n*** 15: APPLICATION 0x0001000E 0x0001000E\r\n"
    "*** 16: CE KERNEL   0x8C00000F ----------\r\n"
    "*** 17: XIP DLL     0x02A00010 ----------\r\n"
    "*** 18: APPLICATION 0x00010011 0x00010011\r\n"
    "*** 19: CE KERNEL   0x8C000012 ----------\r\n",
    // 217 characters
    "\r\n*** 20: XIP DLL     0x02A00013 ----------\r\n"
    "*** 21: APPLICATION 0x00010014 0x00010014\r\n"
    "*** 22: CE KERNEL   0x8C000015 ----------\r\n"
    "*** 23: XIP DLL     0x02A00016 ----------\r\n"
    "*** 24: APPLICATION 0x00010017 0x00010017\r\n",
    // 217 characters
    "\r\n*** 25: CE KERNEL   0x8C000018 ----------\r\n"
    "*** 26: XIP DLL     0x02A00019 ----------\r\n"
    "*** 27: APPLICATION 0x0001001A 0x0001001A\r\n"
    "*** 28: CE KERNEL   0x8C00001B ----------\r\n"
    "*** 29: XIP DLL     0x02A0001C ----------\r\n",
    // 45 characters
    "\r\n*** 30: APPLICATION 0x0001001D 0x0001001D\r\n",
#endif
};

TEST_F(AssertTest, ThirtyFramesGoOutInSeveralBoundedPrints) {
    // Queues 40 frames, ten more than may appear. The index is added to each address, so a skipped
    // or repeated frame would be visible: frame 30 has index 29 and must print as 0x0001001D.
    for (ULONG_PTR i = 0; i < 40; ++i)
        g_frames.push_back(i % 3 == 0   ? 0x8C000000u + i
                           : i % 3 == 1 ? 0x02A00000u + i
                                        : 0x00010000u + i);
    core::log::dumpCallStack();
    std::vector<WText> expected;
    for (const char* print : kThirtyFramePrints) expected.push_back(WFromUtf8(print));
    // Compares the whole list, so the number of prints, their order and each cut must match.
    EXPECT_EQ(debugPrints(), expected);
    EXPECT_TRUE(debugOutput().empty());
}

// With zero frames the dump is not skipped; a reader of the debugger output still sees that one
// was made.
TEST_F(AssertTest, EmptySnapshotStillPrintsTheHeading) {
    core::log::dumpCallStack();
    EXPECT_EQ(debugPrints(), std::vector<WText>{WFromUtf8(std::string("\r\n") + kDumpHead)});
}

}  // namespace
