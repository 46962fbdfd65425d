// The installer's flow with the bus daemon killed at each of its stages: before the request,
// after it, after the grant, during the second prompt and just before the release. evmd, imsim
// and tovrel-install run as processes of their own on a private socket. Every run must end within
// the sequence's bound, go through its closing steps (its queues closed, no failure of theirs
// beyond the cancelled subscription) and say in its summary what happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/monotonicclock.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"

namespace {

using evmdtest::nowMs;
using Program = hostutil::ChildProcess;

// Exit statuses of tovrel-install.
const int kDone = 0;
const int kBusLost = 69;
const int kNoRelease = 4;

// 50 failed reads 100 ms apart, the prompts, and a margin for the processes under the sanitizers.
const int kPromptMs = 1500;
const int kBoundMs = 50 * 100 + 2 * kPromptMs + 15000;

const char kNotPublished[] = "VR bus:   no request was published: lost the event manager at ";
const char kNoAnswerSeen[] = "VR bus:   no answer: lost the event manager at ";
const char kGranted[] = "VR bus:   granted (result 76247)";
const char kBothPlayed[] = "ENU_99052.wav  1.50 s  played on the null sink";
const char kNonePlayed[] = "prompts:  none played";
const char kReleaseWriteFailed[] = "TovrelHelper:: notifyUser: writing to Publisher queue failed!";
const char kReleaseWritten[] =
    "TovrelHelper:: notifyUser: VR bus release request send successfully";

// The installer's lines that contain text.
std::vector<std::string> linesWith(const std::string& output, const std::string& text) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.find(text) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

class DaemonKillStagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        socket = folder + "/evm.sock";
        const wavtest::Bytes prompt =
            wavtest::pcm16File(1, 8000, std::vector<int16_t>(8 * kPromptMs, 300));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99054.wav", prompt));
        ASSERT_TRUE(wavtest::writeFile(unit.prompts() + "/ENU_99052.wav", prompt));
    }
    void TearDown() override { evmdtest::removeTree(folder); }

    std::string folder;
    std::string socket;
    testsupport::TempUnit unit;
};

TEST_F(DaemonKillStagesTest, EveryStageEndsInTimeClosesItsQueuesAndSaysWhatHappened) {
    enum Stage { BeforeRequest, AfterRequest, AfterGrant, DuringSecondPrompt, BeforeRelease };
    const struct {
        Stage stage;
        const char* name;
        std::vector<std::string> peerOptions;
    } stages[] = {
        {BeforeRequest, "before the request", {}},
        {AfterRequest, "after the request", {"--no-answer"}},
        {AfterGrant, "after the grant", {"--once"}},
        {DuringSecondPrompt, "during the second prompt", {"--once"}},
        {BeforeRelease, "before the release", {"--once"}},
    };
    for (const auto& s : stages) {
        SCOPED_TRACE(s.name);
        evmdtest::Daemon daemon;
        ASSERT_TRUE(daemon.start(socket)) << daemon.log();
        Program peer;
        std::vector<std::string> peerArgs = {TOVREL_IMSIM_PATH, "--bus", socket};
        peerArgs.insert(peerArgs.end(), s.peerOptions.begin(), s.peerOptions.end());
        ASSERT_TRUE(peer.start(peerArgs, hostutil::capturedTogether()));
        ASSERT_TRUE(peer.waitForLine("imsim: ready", 15000)) << peer.output();
        Program installer;
        ASSERT_TRUE(installer.start(
            {TOVREL_TOVREL_INSTALL_PATH, "--bus", socket, "--no-peer", "--audio", "null", "--root",
             unit.root(), "--language", "ENU", "--library", TOVREL_LIBRARY_FILE},
            hostutil::capturedTogether()));

        // The event each stage waits for before the kill.
        switch (s.stage) {
        case BeforeRequest:
            // The library then makes its queues, subscribes and pauses 2 s before the request.
            ASSERT_TRUE(installer.waitForLine(
                "TovrelHelper:: getLocalizedPromptFileName: leaving...", 20000))
                << installer.output();
            break;
        case AfterRequest:
            ASSERT_TRUE(peer.waitForLine("vrResourceControl: 77247", 20000)) << peer.output();
            break;
        case AfterGrant:
            ASSERT_TRUE(installer.waitForLine(
                "TovrelHelper:: notifyUser: VR bus acquired successfully!", 20000))
                << installer.output();
            break;
        case DuringSecondPrompt:
            ASSERT_TRUE(
                installer.waitForLine("TovrelHelper:: playWavFile: entering - BEGIN playing file: "
                                      "\\UserData\\Tovrel\\ENU_99052.wav!",
                                      20000))
                << installer.output();
            break;
        case BeforeRelease:
            // The second prompt's end: the release follows at once.
            ASSERT_TRUE(installer.waitForLine("TovrelHelper:: playWavFile: leaving...!", 20000));
            ASSERT_TRUE(installer.waitForLine("TovrelHelper:: playWavFile: leaving...!", 20000))
                << installer.output();
            break;
        }
        // What the daemon routed before, the installer's own observer has too: its summary
        // speaks of what the bus carried.
        if (s.stage == AfterRequest || s.stage == AfterGrant) {
            ASSERT_TRUE(evmdtest::busSettled(socket)) << daemon.log();
        }
        daemon.kill();
        const long long killed = nowMs();
        const int status = installer.waitForExit(kBoundMs);
        EXPECT_LT(nowMs() - killed, kBoundMs);
        const std::string out = installer.output();

        // The closing steps ran: the sequence left through its end, and of the queues' calls
        // only the cancelled subscription (the bus is gone) failed. Just before the release the
        // kill may land between the cancelled subscription and the closed publisher queue: then
        // that close fails for the lost bus (no daemon to connect to, 0x8ca, or none to answer,
        // 0xe9), and says so.
        EXPECT_EQ(linesWith(out, "TovrelHelper:: notifyUser: leaving...").size(), 1u) << out;
        for (const std::string& line :
             linesWith(out, "EventManagerClientGen2::closePublisherQueue:")) {
            EXPECT_TRUE(
                s.stage == BeforeRelease &&
                (line == "EventManagerClientGen2::closePublisherQueue: EVMClosePubQ error 0x8ca" ||
                 line == "EventManagerClientGen2::closePublisherQueue: EVMClosePubQ error 0xe9"))
                << out;
        }
        EXPECT_EQ(linesWith(out, "summary:").size(), 1u) << out;

        switch (s.stage) {
        case BeforeRequest: {
            EXPECT_EQ(status, kBusLost) << out;
            size_t failedSteps = 0;
            for (const char* failure :
                 {"TovrelHelper:: notifyUser: creating publisher queue failed!",
                  "TovrelHelper:: notifyUser: subscribing to message queue failed!",
                  kReleaseWriteFailed})
                failedSteps += linesWith(out, failure).size();
            EXPECT_EQ(failedSteps, 1u) << out;
            EXPECT_EQ(linesWith(out, kNotPublished).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, kNonePlayed).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, "release:  not sent").size(), 1u) << out;
            break;
        }
        case AfterRequest:
            EXPECT_EQ(status, kBusLost) << out;
            EXPECT_EQ(
                linesWith(out, "TovrelHelper:: notifyUser: call to readNextMessage failed!").size(),
                50u);
            EXPECT_EQ(
                linesWith(out, "TovrelHelper:: notifyUser: 50 reads in a row failed, giving up!")
                    .size(),
                1u);
            EXPECT_EQ(linesWith(out, kNoAnswerSeen).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, kNonePlayed).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, "release:  not sent").size(), 1u) << out;
            break;
        case AfterGrant:
        case DuringSecondPrompt:
            // The prompts play from files: both play on; only the release is lost.
            EXPECT_EQ(status, kNoRelease) << out;
            EXPECT_EQ(linesWith(out, kGranted).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, kBothPlayed).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, kReleaseWriteFailed).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, "release:  not sent").size(), 1u) << out;
            break;
        case BeforeRelease: {
            // The kill lands before the release was written (it fails), or after it: then the
            // daemon may have routed it first. The summary says which.
            EXPECT_EQ(linesWith(out, kGranted).size(), 1u) << out;
            EXPECT_EQ(linesWith(out, kBothPlayed).size(), 1u) << out;
            const bool written = !linesWith(out, kReleaseWritten).empty();
            EXPECT_NE(written, !linesWith(out, kReleaseWriteFailed).empty()) << out;
            if (status == kDone) {
                EXPECT_TRUE(written) << out;
                EXPECT_EQ(linesWith(out, "release:  sent").size(), 1u) << out;
            } else {
                EXPECT_EQ(status, kNoRelease) << out;
                EXPECT_EQ(linesWith(out, "release:  not sent").size(), 1u) << out;
            }
            break;
        }
        }
    }
}

}  // namespace
