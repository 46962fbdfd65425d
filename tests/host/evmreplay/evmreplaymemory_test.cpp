// evmreplay against hostile captures, for its memory: a sparse capture of 40 packets of 16 MiB
// (a few KiB on disk) is replayed, from the file and from a pipe, with its peak resident size
// under 64 MiB and the packets skipped with their count; and under a limit on its address space
// the program either replays as without it or says in one line that memory ran out and ends
// with 70, never an abort. The limit needs the C library's own allocator (scripts/ci-extra.sh
// runs it on the optimised build without sanitizers).
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capturetest.h"
#include "common/childprocess.h"
#include "limitedrun.h"
#include "pcapngbuild.h"
#include "support/evmdprocess.h"
#include "support/folders.h"

namespace {

using capturetest::PcapngBuilder;
using capturetest::plainMessage;

const char kSkipped[] = ": skipped 40 packets longer than 4096 bytes (more than the bus carries)";

class EvmreplayMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock"));
        // A message published, the 40 packets, a message of the other side waited for, a
        // message published: both readings pass every packet before the wait.
        PcapngBuilder capture;
        capture.section().interface().packet(0, 1000, plainMessage(104000, {1, 2, 3, 4}),
                                             "class=104");
        for (int i = 0; i < 40; ++i) capture.holePacket(0, 2000 + i, 16 * 1024 * 1024 - 36);
        capture.packet(0, 3000, plainMessage(107000, {5, 6, 7, 8}), "class=107")
            .packet(0, 4000, plainMessage(104000, {9, 9, 9, 9}), "class=104");
        ASSERT_TRUE(capture.write(sparse()));
    }
    void TearDown() override {
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }
    std::string sparse() const { return folder + "/sparse.pcapng"; }

    std::string folder;
    evmdtest::Daemon daemon;
};

TEST_F(EvmreplayMemoryTest, ASparseCaptureOfHugePacketsIsReplayedInLittleMemory) {
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "from a pipe" : "from the file");
        const std::string name = piped ? "-" : sparse();
        capturetest::FilledPipe input(sparse());
        hostutil::ChildOptions options(hostutil::ChildStream::capture,
                                       hostutil::ChildStream::capture);
        const int in = input.readEnd();
        if (piped) {
            options.beforeExec = [in] {
                return dup2(in, STDIN_FILENO) == STDIN_FILENO ? 0 : errno;
            };
        }
        hostutil::ChildProcess replay;
        ASSERT_TRUE(replay.start({TOVREL_EVMREPLAY_PATH, "--bus", daemon.socketPath(), "--follow",
                                  "--class", "104", "--as-fast", name},
                                 options))
            << replay.error();
        input.handedOver();
        ASSERT_TRUE(replay.waitForLine("evmreplay: waiting for a message of class 107",
                                       capturetest::kTimeoutMs))
            << replay.output();
        // Both readings have passed the packets: the peak so far is the replay's.
        const long peakKb = capturetest::peakResidentKb(replay.pid());
        {
            capturetest::Publisher other(daemon.socketPath());
            ASSERT_TRUE(other.ready());
            ASSERT_TRUE(other.publish(plainMessage(107000, {5, 6, 7, 8})));
        }
        EXPECT_EQ(65, replay.waitForExit(capturetest::kTimeoutMs)) << replay.output();
        std::string out;
        std::string err;
        for (const hostutil::ChildProcess::Line& line : replay.lines()) {
            (line.error ? err : out) += line.text + "\n";
        }
        EXPECT_EQ("evmreplay: " + name + kSkipped + "\n", err);
        EXPECT_EQ("evmreplay: ready: 2 messages to publish on " + daemon.socketPath() +
                      ", following class 107\n"
                      "evmreplay: published message 1 (1 of 2): event 104000, 16 bytes\n"
                      "evmreplay: waiting for a message of class 107 (the capture's message 2)\n"
                      "evmreplay: published message 3 (2 of 2): event 104000, 16 bytes\n",
                  out);
        printf("evmreplay %s: peak resident size %ld KiB\n", name.c_str(), peakKb);
        EXPECT_GT(peakKb, 0);
        if (capturetest::kResidentSizeIsOwn) {
            EXPECT_LT(peakKb, 64 * 1024);
        }
    }
}

// The smallest limit under which the replay goes as without one is found by bisection; a page
// below it, the first allocation that fails ends the program with the line and 70. Under 400000
// KiB, less than the packets would take if they were held, the replay goes as without a limit.
TEST_F(EvmreplayMemoryTest, UnderAnAddressSpaceLimitEitherAsWithoutOrALineAnd70) {
    if (!capturetest::kAddressSpaceLimitWorks) {
        GTEST_SKIP() << "the sanitizers' runtime reserves the address space "
                        "(scripts/ci-extra.sh runs this without them)";
    }
    const std::vector<std::string> argv = {TOVREL_EVMREPLAY_PATH, "--bus", daemon.socketPath(),
                                           "--as-fast", sparse()};
    const std::string published = "evmreplay: published message 3 (3 of 3): event 104000";
    const auto asWithout = [&](const capturetest::LimitedRun& run) {
        return run.exitCode == 65 && run.out.find(published) != std::string::npos &&
               run.err == "evmreplay: " + sparse() + kSkipped + "\n";
    };
    const capturetest::LimitedRun roomy = capturetest::runLimited(argv, 400000);
    ASSERT_TRUE(asWithout(roomy)) << roomy.exitCode << "\n" << roomy.out << roomy.err;

    unsigned long long enough = 400000;  // KiB, a multiple of a page
    unsigned long long tooLittle = 1024;
    ASSERT_FALSE(asWithout(capturetest::runLimited(argv, tooLittle)));
    while (enough - tooLittle > 4) {
        const unsigned long long middle = (tooLittle + enough) / 2 / 4 * 4;
        (asWithout(capturetest::runLimited(argv, middle)) ? enough : tooLittle) = middle;
    }
    const capturetest::LimitedRun scarce = capturetest::runLimited(argv, enough - 4);
    printf("evmreplay: as without a limit from %llu KiB of address space; at %llu KiB: %d\n",
           enough, enough - 4, scarce.exitCode);
    EXPECT_EQ(70, scarce.exitCode) << scarce.out << scarce.err;
    const std::vector<std::string> said = capturetest::lines(scarce.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ("evmreplay: Cannot allocate memory", said.back()) << scarce.err;
    EXPECT_LE(said.size(), 2u) << scarce.err;  // the skipped packets may have been said before
}

}  // namespace
