// The two assertion kinds as they appear on the debugger, and the call-stack dump that follows
// a failed CORE_ASSERT: its address classes and its cut into debugger prints.
#include <gtest/gtest.h>

#include <stdio.h>

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "logtestsupport.h"
#include "platform/host.h"

using testsupport::W;
using testsupport::WFromUtf8;
using testsupport::WText;

namespace {

std::vector<ULONG_PTR> g_frames;

ULONG fakeSnapshot(ULONG maxFrames, CallSnapshot frames[]) {
    ULONG n = 0;
    for (; n < maxFrames && n < g_frames.size(); ++n) frames[n].dwReturnAddr = g_frames[n];
    return n;
}

std::string hexPointer(ULONG_PTR value) {
    char text[40];
    snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(value));
    return text;
}

std::string frameLine(int index, ULONG_PTR address) {
    char number[8];
    snprintf(number, sizeof number, "%02d", index);
    if (address >= 0x80000000u)
        return std::string("*** ") + number + ": CE KERNEL   " + hexPointer(address) + " ----------\r\n";
    if (address >= 0x02000000u && address <= 0x03FFFFFEu)
        return std::string("*** ") + number + ": XIP DLL     " + hexPointer(address) + " ----------\r\n";
    return std::string("*** ") + number + ": APPLICATION " + hexPointer(address) + " " +
           hexPointer(address & 0x00FFFFFFu) + "\r\n";
}

const char* const kDumpHead =
    "*** Call Stack:\r\n***     Location    PhysAdr    VirtAdr(map)\r\n";

// The dump's prints without the CR LF that opens each, joined.
std::string joinedDump(const std::vector<WText>& prints) {
    std::string text;
    for (const WText& print : prints) {
        const std::string utf8 = testsupport::toUtf8(print);
        EXPECT_EQ(utf8.substr(0, 2), "\r\n");
        EXPECT_LE(print.size(), 255u);
        text += utf8.substr(2);
    }
    return text;
}

class AssertTest : public logtest::LoggingTest {
protected:
    void SetUp() override {
        logtest::LoggingTest::SetUp();
        g_frames.clear();
        platform::setCallStackSource(&fakeSnapshot);
    }
    void TearDown() override {
        platform::setCallStackSource(nullptr);
        logtest::LoggingTest::TearDown();
    }
};

int g_failLine = 0;
void failingFunction(int value) {
    CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::getMessage");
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
              WFromUtf8(std::string("\r\n") + kDumpHead + frameLine(1, 0x00011234u)));
    // The report was an error record of "ALWAYS".
    EXPECT_EQ(core::log::alwaysLogger().m_flags & core::log::LOG_FLUSHED, 0u);

    capture.clear();
    failingFunction(2);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);
}

TEST_F(AssertTest, WithAlwaysDisabledTheStackIsStillDumpedAndTheFailureCounted) {
    core::log::alwaysLogger().m_flags |= core::log::LOG_DISABLED;
    const LONG before = core::log::g_assertFailureCount;
    failingFunction(1);
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);
    EXPECT_TRUE(debugOutput().empty());
    EXPECT_EQ(debugPrints(), std::vector<WText>{WFromUtf8(std::string("\r\n") + kDumpHead)});
}

void failingInternal(const char* text) {
    CORE_FUNCTION_NAME("core::container::memory::Construct");
    g_failLine = __LINE__ + 1;
    CORE_INTERNAL_ASSERT(text != 0);
}

TEST_F(AssertTest, FailedInternalAssertPrintsOneLineAndLogsNothing) {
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

TEST_F(AssertTest, DumpClassesTheAddressesByTheUnitsMap) {
    struct Case {
        ULONG_PTR address;
        const char* kind;
    };
    const Case cases[] = {
        {0x8C012345u, "CE KERNEL"},   {0x80000000u, "CE KERNEL"},   {0xFFFFFFFFu, "CE KERNEL"},
        {0x02A01234u, "XIP DLL"},     {0x02000000u, "XIP DLL"},     {0x03FFFFFEu, "XIP DLL"},
        {0x03FFFFFFu, "APPLICATION"}, {0x01FFFFFFu, "APPLICATION"}, {0x00011234u, "APPLICATION"},
        {0x7FFFFFFFu, "APPLICATION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexPointer(c.address));
        capture.clear();
        g_frames = {c.address};
        core::log::dumpCallStack();
        ASSERT_EQ(debugPrints().size(), 1u);
        const std::string line = frameLine(1, c.address);
        EXPECT_NE(line.find(c.kind), std::string::npos);
        EXPECT_EQ(debugPrints()[0], WFromUtf8(std::string("\r\n") + kDumpHead + line));
    }
}

TEST_F(AssertTest, ThirtyFramesGoOutInSeveralBoundedPrints) {
    std::string expected = kDumpHead;
    for (int i = 0; i < 40; ++i) {
        const ULONG_PTR address = (i % 3 == 0)   ? 0x8C000000u + i
                                  : (i % 3 == 1) ? 0x02A00000u + i
                                                 : 0x00010000u + i;
        g_frames.push_back(address);
        if (i < 30) expected += frameLine(i + 1, address);
    }
    core::log::dumpCallStack();
    EXPECT_GT(debugPrints().size(), 1u);
    EXPECT_EQ(joinedDump(debugPrints()), expected);
    EXPECT_TRUE(debugOutput().empty());

    // Where the prints are cut: a buffer goes out as soon as it holds more than 205 characters
    // after a line (or, for the longer lines of 64-bit addresses, before a line that would not
    // fit in its 255), and each starts with CR LF.
    std::vector<std::string> lines = {"*** Call Stack:\r\n",
                                      "***     Location    PhysAdr    VirtAdr(map)\r\n"};
    for (int i = 0; i < 30; ++i) lines.push_back(frameLine(i + 1, g_frames[i]));
    std::vector<WText> prints;
    std::string buffer;
    for (const std::string& line : lines) {
        if (!buffer.empty() && buffer.size() + line.size() > 255) {
            prints.push_back(WFromUtf8(buffer));
            buffer.clear();
        }
        if (buffer.empty()) buffer = "\r\n";
        buffer += line;
        if (buffer.size() > 205) {
            prints.push_back(WFromUtf8(buffer));
            buffer.clear();
        }
    }
    if (!buffer.empty()) prints.push_back(WFromUtf8(buffer));
    EXPECT_EQ(debugPrints(), prints);
}

TEST_F(AssertTest, EmptySnapshotStillPrintsTheHeading) {
    core::log::dumpCallStack();
    EXPECT_EQ(debugPrints(), std::vector<WText>{WFromUtf8(std::string("\r\n") + kDumpHead)});
}

}  // namespace
