// evmreplay --loop reads the capture again for every pass: from the file, and from standard
// input through its copy, each pass with the same lines; a packet longer than the bus carries is
// passed over in every pass and counted once, in the one line of the survey.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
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

class EvmreplayLoopReadTest : public ::testing::Test {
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

TEST_F(EvmreplayLoopReadTest, EveryPassReadsTheCaptureAgainFromAFileOrStandardInput) {
    PcapngBuilder capture;
    capture.section()
        .interface()
        .packet(0, 1000, plainMessage(104000, {1, 2, 3, 4}), "class=104")
        .holePacket(0, 1500, 8000)
        .packet(0, 2000, plainMessage(107000, {5, 6, 7, 8}), "class=107");
    ASSERT_TRUE(capture.write(path("loop.pcapng")));
    const std::string socket = daemon.socketPath();
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "from standard input" : "from the file");
        const std::string name = piped ? "-" : path("loop.pcapng");
        capturetest::FilledPipe input(path("loop.pcapng"));
        hostutil::ChildOptions options(hostutil::ChildStream::capture,
                                       hostutil::ChildStream::capture);
        const int in = input.readEnd();
        if (piped) {
            options.beforeExec = [in] {
                return dup2(in, STDIN_FILENO) == STDIN_FILENO ? 0 : errno;
            };
        }
        hostutil::ChildProcess replay;
        ASSERT_TRUE(replay.start(
            {TOVREL_EVMREPLAY_PATH, "--bus", socket, "--loop=3", "--as-fast", name}, options))
            << replay.error();
        input.handedOver();
        EXPECT_EQ(65, replay.waitForExit(capturetest::kTimeoutMs)) << replay.output();
        std::string out;
        std::string err;
        for (const hostutil::ChildProcess::Line& line : replay.lines()) {
            (line.error ? err : out) += line.text + "\n";
        }
        EXPECT_EQ(
            "evmreplay: ready: 2 messages to publish on " + socket +
                ", 3 times\n"
                "evmreplay: published message 1 (1 of 2, pass 1 of 3): event 104000, 16 bytes\n"
                "evmreplay: published message 2 (2 of 2, pass 1 of 3): event 107000, 16 bytes\n"
                "evmreplay: published message 1 (1 of 2, pass 2 of 3): event 104000, 16 bytes\n"
                "evmreplay: published message 2 (2 of 2, pass 2 of 3): event 107000, 16 bytes\n"
                "evmreplay: published message 1 (1 of 2, pass 3 of 3): event 104000, 16 bytes\n"
                "evmreplay: published message 2 (2 of 2, pass 3 of 3): event 107000, 16 bytes\n",
            out);
        EXPECT_EQ("evmreplay: " + name +
                      ": skipped 1 packet longer than 4096 bytes (more than the bus carries)\n",
                  err);
    }
}

}  // namespace
