// Debugger output: exact 16-bit texts through the capture sink, UTF-8 on standard error (and
// standard output for the second text output) without one, the call-stack snapshot and the
// break switch.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"
#include "support/wtext.h"

using platform::DebugChannel;
using testsupport::DebugCapture;
using testsupport::W;
using testsupport::WFromUtf8;
using testsupport::WText;

namespace {

// The five calls leave four records. An empty text is passed on as a record of its own, while a
// null pointer leaves none.
TEST(DebugOutputTest, SinkReceivesEachTextOnItsChannelExactly) {
    DebugCapture capture;
    OutputDebugStringW(W(u"first\r\n").c_str());
    // In this wide format %s takes a 16-bit text and %hs a narrow one, so one call covers both
    // kinds of argument.
    NKDbgPrintfW(W(u"\r\n%s(%d) : %hs").c_str(), W(u"oak/src/core/util/log").c_str(), 549, "x");
    OutputConsoleStringW(W(u"console \u00e9").c_str());
    OutputDebugStringW(W(u"").c_str());
    OutputDebugStringW(nullptr);

    // An assertion that ends the test, because the lines below index the records up to 3.
    ASSERT_EQ(capture.records().size(), 4u);
    EXPECT_EQ(capture.records()[0].channel, DebugChannel::DebugOutput);
    EXPECT_EQ(capture.records()[0].text, W(u"first\r\n"));
    EXPECT_EQ(capture.records()[1].channel, DebugChannel::DebugPrint);
    EXPECT_EQ(capture.records()[1].text, W(u"\r\noak/src/core/util/log(549) : x"));
    EXPECT_EQ(capture.records()[2].channel, DebugChannel::Console);
    EXPECT_EQ(capture.records()[2].text, W(u"console \u00e9"));
    EXPECT_EQ(capture.records()[3].text, W(u""));
}

TEST(DebugOutputTest, LongDebuggerPrintIsNotCut) {
    DebugCapture capture;
    // With the two brackets the formatted text is 3002 characters long, so a formatter with a
    // smaller fixed buffer would show here.
    const WText filler = WFromUtf8(std::string(3000, 'z'));
    NKDbgPrintfW(W(u"<%s>").c_str(), filler.c_str());
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].text, W(u"<") + filler + W(u">"));
}

TEST(DebugOutputTest, WithoutSinkTextsGoOutAsUtf8WithNothingAdded) {
    ::testing::internal::CaptureStderr();
    // The accented letter must become two bytes (c3 a9). The emoji, a surrogate pair in 16-bit
    // text, must become one four-byte sequence (f0 9f 98 80), not two three-byte ones. The bar
    // marks the end of this text: a line break or prefix added by the writer would appear between
    // it and "n=7".
    OutputDebugStringW(W(u"caf\u00e9 \U0001F600|").c_str());
    NKDbgPrintfW(W(u"n=%d").c_str(), 7);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "caf\xc3\xa9 \xf0\x9f\x98\x80|n=7");

    ::testing::internal::CaptureStdout();
    OutputConsoleStringW(W(u"to the console\n").c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "to the console\n");
}

TEST(DebugOutputTest, RemovingTheSinkRestoresTheDefaultWriter) {
    {
        // The inner block ends the capture's life before the next output, so the record has to be
        // checked inside it.
        DebugCapture capture;
        OutputDebugStringW(W(u"captured").c_str());
        EXPECT_EQ(capture.records().size(), 1u);
    }
    ::testing::internal::CaptureStderr();
    OutputDebugStringW(W(u"free again").c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "free again");
}

struct Counter {
    int texts = 0;
    // Static, so that it can be passed as a plain function pointer; the counter comes back through
    // the context pointer given to setDebugSink.
    static void sink(void* context, DebugChannel, const WCHAR*) {
        ++static_cast<Counter*>(context)->texts;  // unguarded on purpose: the platform serialises
    }
};

TEST(DebugOutputTest, SinkCallsFromSeveralThreadsAreSerialised) {
    Counter counter;
    platform::setDebugSink(&Counter::sink, &counter);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5000; ++i) OutputDebugStringW(W(u"x").c_str());
        });
    for (auto& thread : threads) thread.join();
    // Removed after the join and before the test returns, because the sink's context points at the
    // local counter.
    platform::setDebugSink(nullptr, nullptr);
    // 20000 in all. Overlapping sink calls could lose increments and leave the count lower.
    EXPECT_EQ(counter.texts, 4 * 5000);
}

// Writes the smaller of three and maxFrames entries and returns how many it wrote: a limit of 30
// gives 3, a limit of 2 gives 2.
ULONG fakeStack(ULONG maxFrames, CallSnapshot frames[]) {
    const ULONG_PTR addresses[] = {0x8C012345u, 0x02A01234u, 0x00011234u};
    ULONG n = 0;
    for (; n < 3 && n < maxFrames; ++n) frames[n].dwReturnAddr = addresses[n];
    return n;
}

TEST(CallStackTest, FakeSourceReplacesTheSnapshot) {
    platform::setCallStackSource(&fakeStack);
    CallSnapshot frames[30];
    ASSERT_EQ(GetCallStackSnapshot(30, frames, 0, 0), 3u);
    EXPECT_EQ(frames[0].dwReturnAddr, 0x8C012345u);
    EXPECT_EQ(frames[2].dwReturnAddr, 0x00011234u);
    EXPECT_EQ(GetCallStackSnapshot(2, frames, 0, 0), 2u);
    // A null source ends the replacement; otherwise later tests would still get the three fixed
    // addresses.
    platform::setCallStackSource(nullptr);
}

TEST(CallStackTest, RealSnapshotHoldsReturnAddressesUpToTheLimit) {
    // Zeroed first, so an entry that is counted but never written fails the check for nonzero
    // addresses.
    CallSnapshot frames[30] = {};
    const ULONG count = GetCallStackSnapshot(30, frames, 0, 0);
    // More than two frames must exist, or the limit of 2 below would not prove that the snapshot
    // is cut.
    ASSERT_GT(count, 2u);
    for (ULONG i = 0; i < count; ++i) EXPECT_NE(frames[i].dwReturnAddr, 0u) << i;
    EXPECT_EQ(GetCallStackSnapshot(2, frames, 0, 0), 2u);
    EXPECT_EQ(GetCallStackSnapshot(0, frames, 0, 0), 0u);
}

// Each in a child process: with the switch off the child goes on past the break and exits with
// its own code; with the switch on it ends at the break, by SIGTRAP.
TEST(DebugBreakDeathTest, GoesOnWhileTheBreakSwitchIsOff) {
    EXPECT_EXIT(
        {
            platform::setBreakOnTrap(false);
            DebugBreak();
            _exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(DebugBreakDeathTest, TrapsWhenTheBreakSwitchIsOn) {
    EXPECT_EXIT(
        {
            platform::setBreakOnTrap(true);
            DebugBreak();
            _exit(3);
        },
        ::testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
