// evmreplay and the times of a capture: a recorded gap longer than --max-gap is shortened to it
// with a line that says so (with --speed, the pause is the bound divided by it); a message
// whose time is out of range (a stamp of 2^64-1 seconds, or 2^63 microseconds) goes out without
// a pause, said too; --max-gap's range.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "capturetest.h"
#include "pcapngbuild.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

using capturetest::PcapngBuilder;
using capturetest::plainMessage;

const unsigned long long kSecond = 1000000;
const unsigned long long kT = 1700000000ull * kSecond;

class EvmreplayGapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock"));
    }
    void TearDown() override {
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
    evmdtest::Daemon daemon;
};

// The gaps: 5 s (to 3 s), a time of 2^64-1 s, one of 2^63 µs, two seconds before the end of the
// year 9999 (from the last time in range, 5 s after the first; to 3 s), then 2 s (kept). At a
// thousand times the speed the longest pause is 3 ms.
TEST_F(EvmreplayGapsTest, GapsBeyondTheBoundAreShortenedAndTimesOutOfRangeGoAtOnce) {
    const std::vector<unsigned char> message = plainMessage(104000, {1, 2, 3, 4});
    PcapngBuilder capture;
    capture.section()
        .interface(147, 6)
        .interface(147, 0)
        .packet(0, kT, message)
        .packet(0, kT + 5 * kSecond, message)
        .packet(1, ~0ull, message)
        .packet(0, 1ull << 63, message)
        .packet(0, 253402300797999999ull, message)
        .packet(0, 253402300799999999ull, message);
    ASSERT_TRUE(capture.write(path("gaps.pcapng")));
    const evmdtest::ProgramRun run =
        evmdtest::runProgram({TOVREL_EVMREPLAY_PATH, "--bus", daemon.socketPath(), "--max-gap=3",
                              "--speed=1000", path("gaps.pcapng")},
                             {}, capturetest::kTimeoutMs);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", run.err);
    const std::string published = ": event 104000, 16 bytes\n";
    EXPECT_EQ(
        "evmreplay: ready: 6 messages to publish on " + daemon.socketPath() + "\n" +
            "evmreplay: published message 1 (1 of 6)" + published +
            "evmreplay: shortening the recorded gap of 5.0 s before the capture's message 2 to "
            "3 s (--max-gap)\n"
            "evmreplay: published message 2 (2 of 6)" +
            published +
            "evmreplay: no pause before the capture's message 3: its time is out of range\n"
            "evmreplay: published message 3 (3 of 6)" +
            published +
            "evmreplay: no pause before the capture's message 4: its time is out of range\n"
            "evmreplay: published message 4 (4 of 6)" +
            published +
            "evmreplay: shortening the recorded gap of 251702300792.9 s before the capture's "
            "message 5 to 3 s (--max-gap)\n"
            "evmreplay: published message 5 (5 of 6)" +
            published + "evmreplay: published message 6 (6 of 6)" + published,
        run.out);
}

TEST_F(EvmreplayGapsTest, MaxGapTakesWholeSecondsFromOneToAThousandMillion) {
    const std::string capture = path("one.pcapng");
    ASSERT_TRUE(PcapngBuilder()
                    .section()
                    .interface()
                    .packet(0, 1, plainMessage(104000, {}))
                    .write(capture));
    const struct {
        std::string value;
        std::string err;
    } cases[] = {
        {"0", "evmreplay: --max-gap: '0' is out of range (1 to 1000000000)\n"},
        {"1000000001", "evmreplay: --max-gap: '1000000001' is out of range (1 to 1000000000)\n"},
        {"1.5", "evmreplay: --max-gap: '1.5' is not a number\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const evmdtest::ProgramRun run = evmdtest::runProgram(
            {TOVREL_EVMREPLAY_PATH, "--max-gap", c.value, capture}, {}, capturetest::kTimeoutMs);
        EXPECT_EQ(64, run.exitCode);
        EXPECT_EQ(c.err + "Try 'evmreplay --help'.\n", run.err);
    }
    const evmdtest::ProgramRun help =
        evmdtest::runProgram({TOVREL_EVMREPLAY_PATH, "--help"}, {}, capturetest::kTimeoutMs);
    EXPECT_NE(std::string::npos,
              help.out.find("  --max-gap S  shorten every recorded gap longer than S seconds to S "
                            "(1 to 1000000000;\n"
                            "               default 3600, an hour), with a line that says so\n"))
        << help.out;
}

}  // namespace
