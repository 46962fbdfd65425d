// imsim on its own: its command line, the end when there is no bus, and its answer to a request
// published by the test itself on a private evmd (destination, activity, result, delay).
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/installflow.h"
#include "support/privatebus.h"
#include "support/programrun.h"

namespace {

using platform::le::read32;
using platform::le::write32;

TEST(ImsimTest, BadArgumentsEndWithStatus64AndHelpWith0) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {{"--bogus"}, 64, "imsim: unknown option '--bogus'\nTry 'imsim --help'.\n"},
        {{"--bus"}, 64, "imsim: option '--bus' needs a value\nTry 'imsim --help'.\n"},
        {{"--delay", "soon"}, 64, "imsim: --delay: 'soon' is not a number\nTry 'imsim --help'.\n"},
        {{"--delay", "99999999999999"},
         64,
         "imsim: --delay: '99999999999999' is out of range (0 to 3600000)\nTry 'imsim --help'.\n"},
        {{"--result=4294967296"},
         64,
         "imsim: --result: '4294967296' is out of range (0 to 4294967295)\nTry 'imsim --help'.\n"},
        {{"--malformed=1000001"},
         64,
         "imsim: --malformed: '1000001' is out of range (0 to 1000000)\nTry 'imsim --help'.\n"},
        {{"--result"}, 64, "imsim: option '--result' needs a value\nTry 'imsim --help'.\n"},
        {{"--once", "now"}, 64, "imsim: unexpected argument 'now'\nTry 'imsim --help'.\n"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = {TOVREL_IMSIM_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err);
        if (c.arguments[0] == "--help") {
            EXPECT_EQ(run.out.compare(0, 25, "Usage: imsim [OPTION]...\n"), 0) << run.out;
        }
        if (c.arguments[0] == "--version") {
            EXPECT_EQ(run.out.compare(0, 15, "imsim (tovrel) "), 0) << run.out;
        }
    }
}

// One line naming the socket, exit 69, within a second.
TEST(ImsimTest, WithoutABusItEndsWithStatus69) {
    const std::string folder = evmdtest::makePrivateFolder();
    const long long startUpMs = evmdtest::startUpMs(TOVREL_IMSIM_PATH);  // allowed for
    const auto started = std::chrono::steady_clock::now();
    const evmdtest::ProgramRun run =
        evmdtest::runProgram({TOVREL_IMSIM_PATH, "--bus", folder + "/nobody.sock"}, {}, 20000);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    EXPECT_EQ(run.exitCode, 69);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "imsim: the event manager is not running at " + folder +
                           "/nobody.sock (No such file or directory)\n");
    EXPECT_LT(tookMs, startUpMs + 1000);
    evmdtest::removeTree(folder);
}

// The test stands in for the library at 3.5 (group 3 receives class 103).
TEST(ImsimTest, AnswersTheRequesterWithItsActivityAfterTheDelay) {
    evmdtest::PrivateBus bus;
    ASSERT_TRUE(bus.start()) << bus.daemon.log();
    const evmdtest::Daemon& daemon = bus.daemon;
    installflow::Program peer;
    ASSERT_TRUE(peer.start(
        {TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--result", "4711", "--delay", "300"}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));

    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    ASSERT_NE(queue, HANDLE(0));
    ASSERT_EQ(EVMSubscribe(queue, 103), 1);
    ASSERT_EQ(EVMCreatePubQ(reinterpret_cast<const WCHAR*>(u"test"), 4096, 10), 1);

    // A VR resource request from 3.5 to 7.9, activity 12, byte by byte.
    unsigned char request[44] = {0};
    const uint32_t words[] = {107000, 0, 32, 0x70009, 0x30005, 3, 0x03050001, 0x7007100, 77247, 12};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) write32(request + 4 * i, words[i]);
    const uint32_t magic = 0xCAFED00Du;
    write32(request + 40, magic);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(request)), 1);

    unsigned char answer[4096];
    DWORD bytesRead = 0, flags = 0;
    ASSERT_EQ(WaitForSingleObject(queue, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(ReadMsgQueue(queue, answer, sizeof answer, &bytesRead, 0, &flags), TRUE);
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - sent)
                                 .count();
    EXPECT_GE(tookMs, 300);
    ASSERT_EQ(bytesRead, 44u);
    EXPECT_EQ(read32(answer), 103000u);
    EXPECT_EQ(read32(answer + 8), 32u);
    EXPECT_EQ(read32(answer + 12), 0x30005u);  // to the requester
    EXPECT_EQ(read32(answer + 16), 0x70009u);
    EXPECT_EQ(read32(answer + 28), 0x7007000u);
    EXPECT_EQ(read32(answer + 32), 4711u);
    EXPECT_EQ(read32(answer + 36) & 0xFFFF, 12u);
    EXPECT_EQ(read32(answer + 40), magic);
    EXPECT_TRUE(peer.waitForLine("imsim: answered 3.5 with 4711", 5000));

    EVMUnsubscribe(queue, 0);
    CloseMsgQueue(queue);
    EVMClosePubQ();
    peer.signal(SIGTERM);
    EXPECT_EQ(peer.wait(5000), 0);
    EXPECT_EQ(bus.stop(), 0);
}

}  // namespace
