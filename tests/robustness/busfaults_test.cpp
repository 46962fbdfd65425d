// Faults on the bus with real processes: the evmd daemon, the interaction-manager peer imsim and
// the installer tovrel-install (which loads libtovrel.so and runs Install_Exit), all on a
// private socket. The daemon is killed at each stage of the flow, the peer before it answers,
// 100,000 unrelated messages come ahead of the answer, and a subscriber never reads. Each
// outcome must come within a bounded time with the installer's documented exit status, no
// accepted message may be lost, and the daemon's memory must stay bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"

namespace {

using evmdtest::nowMs;
using Program = hostutil::ChildProcess;

// Exit statuses of tovrel-install.
const int kDone = 0;
const int kNoAnswer = 2;
const int kNoRelease = 4;
const int kBusLost = 69;  // the bus went away before the answer

// The sequence's own bounds (30 s for the answer, 50 failed reads 100 ms apart) and margins
// for the start-up of the processes under the sanitizers.
const int kAnswerBoundMs = 30000;
const int kFailedReadsBoundMs = 50 * 100;
const int kMarginMs = 15000;

// Unrelated messages ahead of the answer: 100,000 natively, fewer under an emulator.
const int kFlood = TOVREL_ROBUSTNESS_FLOOD;

class BusFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        socket = folder + "/evm.sock";
        ASSERT_TRUE(daemon.start(socket)) << daemon.log();
        writePrompts(800);
    }
    void TearDown() override {
        daemon.kill();
        evmdtest::removeTree(folder);
    }

    // Both prompts, each this many milliseconds long.
    void writePrompts(unsigned ms) {
        const wavtest::Bytes prompt =
            wavtest::pcm16File(1, 8000, std::vector<int16_t>(8 * ms, 300));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99054.wav", prompt));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99052.wav", prompt));
    }

    void startPeer(Program& peer, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {TOVREL_IMSIM_PATH, "--bus", socket};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(peer.start(args, hostutil::capturedTogether()));
        ASSERT_TRUE(peer.waitForLine("imsim: ready", 15000)) << peer.output();
    }

    // quiet: only the summary, not the library's records (three for each message it reads).
    void startInstaller(Program& installer, bool quiet = false) {
        std::vector<std::string> args = {TOVREL_TOVREL_INSTALL_PATH,
                                         "--bus",
                                         socket,
                                         "--no-peer",
                                         "--audio",
                                         "null",
                                         "--root",
                                         unit.root(),
                                         "--language",
                                         "ENU",
                                         "--library",
                                         TOVREL_LIBRARY_FILE};
        if (quiet) args.push_back("--quiet");
        ASSERT_TRUE(installer.start(args, hostutil::capturedTogether()));
    }

    std::string folder;
    std::string socket;
    evmdtest::Daemon daemon;
    testsupport::TempUnit unit;
};

TEST_F(BusFaultsTest, DaemonKilledBeforeTheRequestEndsTheFlowWithoutAnswer) {
    // The library makes its queues, subscribes and pauses 2 s before it publishes the request;
    // it may be further on by the time the kill lands, so any of these steps may be the one that
    // fails, but never one after the request.
    const std::vector<const char*> failures = {
        "TovrelHelper:: notifyUser: creating publisher queue failed!",
        "TovrelHelper:: notifyUser: subscribing to message queue failed!",
        "TovrelHelper:: notifyUser: writing to Publisher queue failed!"};
    const struct {
        const char* stage;
        const char* killAfter;  // the installer's line
    } stages[] = {
        {"before the queues", "TovrelCab:: install_exit: entering..."},
        {"once the prompts are found", "TovrelHelper:: getLocalizedPromptFileName: leaving..."},
    };
    for (const auto& s : stages) {
        SCOPED_TRACE(s.stage);
        if (daemon.pid() <= 0) {
            ASSERT_TRUE(daemon.start(socket)) << daemon.log();
        }
        Program peer;
        startPeer(peer, {});
        Program installer;
        startInstaller(installer);
        ASSERT_TRUE(installer.waitForLine(s.killAfter, 15000)) << installer.output();
        daemon.kill();
        const long long killed = nowMs();
        EXPECT_EQ(installer.waitForExit(kFailedReadsBoundMs + kMarginMs), kBusLost)
            << installer.output();
        EXPECT_LT(nowMs() - killed, kFailedReadsBoundMs + kMarginMs);
        EXPECT_TRUE(installer.saw("lost the event manager at " + socket)) << installer.output();
        bool failedStepSeen = false;
        for (const char* failure : failures) failedStepSeen |= installer.saw(failure);
        EXPECT_TRUE(failedStepSeen) << installer.output();
        EXPECT_TRUE(installer.saw("prompts:  none played")) << installer.output();
        EXPECT_TRUE(installer.saw("release:  not sent")) << installer.output();
    }
}

TEST_F(BusFaultsTest, DaemonKilledWhileWaitingForTheAnswerEndsAfterTheFailedReads) {
    Program peer;
    startPeer(peer, {"--no-answer"});
    Program installer;
    startInstaller(installer);
    ASSERT_TRUE(peer.waitForLine("vrResourceControl: 77247", 20000)) << peer.output();
    // The daemon hands the request to its readers one after another: once it has answered a
    // later request, the installer's own watcher has it too, and its summary can speak of it.
    ASSERT_TRUE(evmdtest::busSettled(socket)) << daemon.log();
    daemon.kill();
    const long long killed = nowMs();
    EXPECT_EQ(installer.waitForExit(kFailedReadsBoundMs + kMarginMs), kBusLost)
        << installer.output();
    EXPECT_LT(nowMs() - killed, kFailedReadsBoundMs + kMarginMs);
    EXPECT_TRUE(installer.saw("VR bus:   no answer: lost the event manager at " + socket))
        << installer.output();
    EXPECT_TRUE(installer.saw("TovrelHelper:: notifyUser: call to readNextMessage failed!"));
    EXPECT_TRUE(installer.saw("prompts:  none played")) << installer.output();
    EXPECT_TRUE(installer.saw("release:  not sent")) << installer.output();
}

TEST_F(BusFaultsTest, DaemonKilledWhilePlayingStillPlaysBothPromptsAndFailsOnlyTheRelease) {
    writePrompts(3000);
    Program peer;
    startPeer(peer, {"--once"});
    Program installer;
    startInstaller(installer);
    ASSERT_TRUE(peer.waitForLine("imsim: answered", 20000)) << peer.output();
    // At the start of the first of two 3 s prompts.
    ASSERT_TRUE(
        installer.waitForLine("TovrelHelper:: playWavFile: entering - BEGIN playing file: "
                              "\\UserData\\Tovrel\\ENU_99054.wav!",
                              20000))
        << installer.output();
    daemon.kill();
    const long long killed = nowMs();
    EXPECT_EQ(installer.waitForExit(2 * 3000 + kMarginMs), kNoRelease) << installer.output();
    EXPECT_LT(nowMs() - killed, 2 * 3000 + kMarginMs);
    EXPECT_TRUE(installer.saw("prompt 1: \\UserData\\Tovrel\\ENU_99054.wav -> " + unit.prompts() +
                              "/ENU_99054.wav  3.00 s  played on the null sink"))
        << installer.output();
    EXPECT_TRUE(installer.saw("prompt 2: \\UserData\\Tovrel\\ENU_99052.wav -> " + unit.prompts() +
                              "/ENU_99052.wav  3.00 s  played on the null sink"))
        << installer.output();
    EXPECT_TRUE(installer.saw("TovrelHelper:: notifyUser: writing to Publisher queue failed!"));
}

TEST_F(BusFaultsTest, PeerKilledBeforeAnsweringEndsAtTheAnswerBound) {
    Program peer;
    startPeer(peer, {"--delay", "120000"});
    Program installer;
    startInstaller(installer);
    ASSERT_TRUE(peer.waitForLine("vrResourceControl: 77247", 20000)) << peer.output();
    const long long requested = nowMs();
    peer.signal(SIGKILL);
    peer.waitForExit(5000);
    EXPECT_EQ(installer.waitForExit(kAnswerBoundMs + kMarginMs), kNoAnswer) << installer.output();
    const long long waited = nowMs() - requested;
    EXPECT_GE(waited, kAnswerBoundMs - 1000);
    EXPECT_LT(waited, kAnswerBoundMs + kMarginMs);
    EXPECT_TRUE(
        installer.saw("TovrelHelper:: notifyUser: no answer to the VR bus request within "
                      "30000 ms, giving up!"))
        << installer.output();
    EXPECT_TRUE(installer.saw("release:  not sent"));
    // The daemon lived on: the library's queues were closed without an error.
    EXPECT_FALSE(installer.saw("closePublisherQueue:")) << installer.output();
}

// A subscriber of the system's class in a child process: counts what arrives until the answer
// (the VR resource result) and reports the count, or just holds its queue and never reads.
evmdtest::Child subscriber(const std::string& socket, bool reads) {
    return evmdtest::spawn([socket, reads](int in, int out) {
        platform::setBusSocketPath(socket);
        MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, 4096, TRUE};
        HANDLE queue = CreateMsgQueue(nullptr, &options);
        if (queue == nullptr || queue == INVALID_HANDLE_VALUE || EVMSubscribe(queue, 104) != 1)
            return 1;
        evmdtest::writeLine(out, "ready");
        if (!reads) {
            std::string line;
            evmdtest::readLine(in, &line, 120000);
            return 0;
        }
        std::vector<unsigned char> buffer(4096);
        unsigned long count = 0;
        const long long deadline = nowMs() + 120000;
        while (nowMs() < deadline) {
            DWORD bytes = 0, flags = 0;
            if (WaitForSingleObject(queue, 500) != WAIT_OBJECT_0) continue;
            if (!ReadMsgQueue(queue, buffer.data(), 4096, &bytes, 0, &flags)) {
                if (GetLastError() == ERROR_TIMEOUT) continue;
                return 2;
            }
            ++count;
            const uint32_t payloadId = bytes >= 32 ? platform::le::read32(&buffer[28]) : 0;
            if (payloadId == 0x7007000) {
                evmdtest::writeLine(out, std::to_string(count));
                return 0;
            }
        }
        return 3;
    });
}

TEST_F(BusFaultsTest, AHundredThousandUnrelatedMessagesAheadOfTheAnswerAreAllDelivered) {
    evmdtest::Child counter = subscriber(socket, true);
    std::string line;
    ASSERT_TRUE(evmdtest::readLine(counter.fromChild, &line, 15000));
    ASSERT_EQ(line, "ready");
    const long memoryBefore = daemon.peakMemoryKb();
    Program peer;
    startPeer(peer, {"--once", "--noise", std::to_string(kFlood)});
    Program installer;
    // The library reads the whole flood within the answer's bound; its records of each message
    // would only take the machine's time on their way to the test.
    startInstaller(installer, true);
    const long long started = nowMs();
    EXPECT_EQ(installer.waitForExit(kAnswerBoundMs + 2 * kMarginMs), kDone) << installer.output();
    const long long tookMs = nowMs() - started;
    EXPECT_TRUE(installer.saw("VR bus:   granted (result 76247)")) << installer.output();
    EXPECT_TRUE(installer.saw("release:  sent"));
    std::printf("the flow through %d messages took %lld ms\n", kFlood, tookMs);
    // Every message the peer published reached the other subscriber, the answer last.
    ASSERT_TRUE(evmdtest::readLine(counter.fromChild, &line, 30000));
    EXPECT_EQ(line, std::to_string(kFlood + 1));
    EXPECT_EQ(evmdtest::waitChild(counter, 10000), 0);
    EXPECT_EQ(peer.waitForExit(15000), 0);
    EXPECT_EQ(daemon.log().find("cut off"), std::string::npos) << daemon.log();
    // The daemon holds at most its quotas of waiting messages, not the flood.
    EXPECT_LT(daemon.peakMemoryKb() - memoryBefore, 96 * 1024) << daemon.peakMemoryKb();
}

TEST_F(BusFaultsTest, ASubscriberThatNeverReadsIsCutOffAndTheFlowGoesOn) {
    evmdtest::Child stuck = subscriber(socket, false);
    std::string line;
    ASSERT_TRUE(evmdtest::readLine(stuck.fromChild, &line, 15000));
    ASSERT_EQ(line, "ready");
    const long memoryBefore = daemon.peakMemoryKb();
    Program peer;
    // More than a read queue holds, ahead of the answer.
    startPeer(peer, {"--once", "--noise", "3000"});
    Program installer;
    startInstaller(installer);
    EXPECT_EQ(installer.waitForExit(kAnswerBoundMs + kMarginMs), kDone) << installer.output();
    EXPECT_TRUE(installer.saw("release:  sent"));
    EXPECT_EQ(peer.waitForExit(15000), 0);
    // The stuck subscriber is cut off once it has taken nothing for the daemon's stall time,
    // which the flow need not wait for.
    EXPECT_TRUE(evmdtest::waitForLog(daemon, "cut off", platform::kReaderStallMs + kMarginMs))
        << daemon.log();
    EXPECT_LT(daemon.peakMemoryKb() - memoryBefore, 96 * 1024) << daemon.peakMemoryKb();
    evmdtest::writeLine(stuck.toChild, "end");
    EXPECT_EQ(evmdtest::waitChild(stuck, 10000), 0);
}

}  // namespace
