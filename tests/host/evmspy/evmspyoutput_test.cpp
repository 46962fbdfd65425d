// evmspy's output as a redirection gets it: printing a capture into a file that takes no write
// (/dev/full) is a failure (74) with one line that says so, never a silent success; and a
// capture cut after its first message says "1 whole message".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "host/buscapture/capturetest.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

class EvmspyOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        const std::vector<unsigned char> answer = capturetest::frameworkMessage(
            0x40001, 0x70009, 0x07090001, 0x7007000, {0xD7, 0x29, 0x01, 0x00, 67, 0, 0, 0});
        capture = capturetest::captureOf(
            {{1700000000000000000ull, answer}, {1700000000001000000ull, answer}});
        ASSERT_TRUE(capturetest::writeFile(folder + "/two.pcapng", capture));
    }
    void TearDown() override { evmdtest::removeTree(folder); }

    std::string folder;
    std::string capture;
};

TEST_F(EvmspyOutputTest, PrintingIntoAFullDeviceFailsWith74) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-r", folder + "/two.pcapng"},
          std::vector<std::string>{"--json", "--read", folder + "/two.pcapng"}}) {
        SCOPED_TRACE(arguments.front());
        hostutil::ChildOptions options(hostutil::ChildStream::descriptor,
                                       hostutil::ChildStream::capture);
        options.outFd = full;
        std::vector<std::string> argv = {TOVREL_EVMSPY_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        hostutil::ChildProcess spy;
        ASSERT_TRUE(spy.start(argv, options)) << spy.error();
        EXPECT_EQ(spy.waitForExit(capturetest::kTimeoutMs), 74);
        EXPECT_EQ(spy.output(),
                  "evmspy: cannot write to standard output: No space left on device\n");
    }
    close(full);
}

TEST_F(EvmspyOutputTest, ACaptureCutAfterOneMessageSaysOneWholeMessage) {
    // The second packet's block loses its last byte.
    ASSERT_TRUE(
        capturetest::writeFile(folder + "/cut.pcapng", capture.substr(0, capture.size() - 1)));
    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", folder + "/cut.pcapng", "-tz"}, {}, capturetest::kTimeoutMs);
    EXPECT_EQ(read.exitCode, 65);
    EXPECT_EQ(capturetest::lines(read.out).size(), 1u) << read.out;
    EXPECT_EQ(read.err, "evmspy: " + folder +
                            "/cut.pcapng: cut short inside a block after 1 whole message\n");
}

}  // namespace
