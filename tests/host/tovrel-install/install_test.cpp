// The whole post-update flow with real processes, each started from the test: the bus daemon
// evmd on a private socket, the interaction-manager peer imsim on it, and tovrel-install, which
// loads libtovrel.so and plays the prompts into a capture folder. Each case takes the library's
// two-second pause before its request; every wait is bounded.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/evmdprocess.h"
#include "support/installflow.h"

namespace {

using installflow::Program;

const int kFlowTimeoutMs = 30000;
const char kFirstPrompt[] = "\\UserData\\Tovrel\\ENU_99054.wav";
const char kSecondPrompt[] = "\\UserData\\Tovrel\\ENU_99052.wav";
const char kReleased[] = "imsim: VR bus released by 4.1";

class InstallFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        ASSERT_TRUE(daemon.start(unit.socket()));
    }

    void startPeer(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {TOVREL_IMSIM_PATH, "--bus", unit.socket()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_TRUE(peer.start(arguments));
        ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));
    }
    void startInstaller() {
        ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(),
                                     "--no-peer", "--root", unit.root(), "--language", "ENU",
                                     "--audio", "capture:" + unit.capture()}));
    }
    // The installer's lines that begin with prefix (the library's records stand alone on theirs).
    std::vector<std::string> installerLines(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : installer.out())
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }
    std::string report() const {
        std::string text = "--- tovrel-install\n";
        for (const Program::Line& line : installer.lines()) text += line.text + "\n";
        text += "--- imsim\n";
        for (const Program::Line& line : peer.lines()) text += line.text + "\n";
        return text + "--- evmd\n" + daemon.log();
    }
    // Both prompts played in order into the capture folder, each copy the file's own samples.
    void expectBothPromptsCaptured() {
        const std::vector<std::string> log = unit.captureLog();
        ASSERT_EQ(log.size(), 2u) << report();
        EXPECT_EQ(log[0].substr(0, 4), "001 ");
        EXPECT_NE(log[0].find(" 001-ENU_99054.wav 2400 8000 1 16 pcm " + std::string(kFirstPrompt)),
                  std::string::npos)
            << log[0];
        EXPECT_EQ(log[1].substr(0, 4), "002 ");
        EXPECT_NE(
            log[1].find(" 002-ENU_99052.wav 1600 8000 1 16 pcm " + std::string(kSecondPrompt)),
            std::string::npos)
            << log[1];
        EXPECT_EQ(installflow::readBytes(unit.capture() + "/001-ENU_99054.wav"),
                  installflow::readBytes(unit.prompt("ENU_99054.wav")));
        EXPECT_EQ(installflow::readBytes(unit.capture() + "/002-ENU_99052.wav"),
                  installflow::readBytes(unit.prompt("ENU_99052.wav")));
    }

    installflow::UnitFolder unit;
    evmdtest::Daemon daemon;
    Program peer;
    Program installer;
};

TEST_F(InstallFlowTest, GrantedBothPromptsPlayInOrderAndThePeerSeesTheReleaseAfterThem) {
    startPeer({"--once"});
    startInstaller();
    ASSERT_TRUE(peer.waitForLine(kReleased, kFlowTimeoutMs)) << report();
    // Both prompts had played when the release reached the peer.
    expectBothPromptsCaptured();
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 0) << report();
    EXPECT_EQ(peer.wait(5000), 0) << report();

    // The peer saw the request, answered it, then saw the release.
    const long request =
        peer.find("4.1->7.9 VrResourceControl: vrResourceControl: 77247, activity: 67");
    const long answer = peer.find("imsim: answered 4.1 with 76247");
    const long release =
        peer.find("4.1->7.9 VrResourceControl: vrResourceControl: 77248, activity: 65535");
    EXPECT_GE(request, 0) << report();
    EXPECT_GT(answer, request);
    EXPECT_GT(release, answer);
    EXPECT_EQ(peer.find(kReleased), release + 1);

    EXPECT_EQ(
        installerLines("TovrelHelper:: playWavFile: playing wave file requested successfully!")
            .size(),
        2u);
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: VR bus release request send successfully")
                  .size(),
              1u);
    EXPECT_EQ(installerLines("  VR bus:   "),
              std::vector<std::string>{"  VR bus:   granted (result 76247)"});
    EXPECT_EQ(installerLines("  release:  "), std::vector<std::string>{"  release:  sent"});
    // The installer's entry records frame the sequence.
    EXPECT_LT(installer.find("TovrelCab:: install_exit: entering..."),
              installer.find("TovrelHelper:: notifyUser: entering..."));
    EXPECT_LT(installer.find("TovrelHelper:: notifyUser: leaving..."),
              installer.find("TovrelCab:: install_exit: leaving..."));
}

// Without --bus the installer runs the flow on its own: an embedded event manager on a private
// socket and imsim as its child; the folder of the socket goes when it ends.
TEST_F(InstallFlowTest, OnItsOwnTheInstallerRunsTheWholeFlowAndLeavesNoSocketBehind) {
    ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--language",
                                 "ENU", "--audio", "capture:" + unit.capture()}));
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 0) << report();
    expectBothPromptsCaptured();

    const std::vector<std::string> played =
        installerLines("TovrelHelper:: playWavFile: playing wave file requested successfully!");
    ASSERT_EQ(played.size(), 2u) << report();
    long secondPlayed = -1;
    const std::vector<std::string> out = installer.out();
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == played[1]) secondPlayed = static_cast<long>(i);
    // The peer's lines come with its own prefix only.
    EXPECT_EQ(installerLines(kReleased), std::vector<std::string>{kReleased}) << report();
    EXPECT_GT(installer.find(kReleased), secondPlayed) << report();
    EXPECT_EQ(installerLines("  release:  "), std::vector<std::string>{"  release:  sent"});

    const std::vector<std::string> announced =
        installerLines("tovrel-install: embedded event manager on ");
    ASSERT_EQ(announced.size(), 1u) << report();
    const std::string socket = announced[0].substr(announced[0].rfind(' ') + 1);
    const std::string folder = socket.substr(0, socket.rfind('/'));
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << folder << " is still there";
}

TEST_F(InstallFlowTest, RefusedNothingPlaysAndNoReleaseGoesOut) {
    startPeer({"--result", "1"});
    startInstaller();
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 1) << report();
    // The peer says so after its answer left, which the installer may have acted on already.
    EXPECT_TRUE(peer.waitForLine("imsim: answered 4.1 with 1", 5000)) << report();
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: acquiring the VR bus failed!").size(), 1u);
    EXPECT_TRUE(installerLines("TovrelHelper:: playWavFile:").empty());
    EXPECT_TRUE(installerLines("TovrelHelper:: notifyUser: VR bus release").empty());
    EXPECT_EQ(installerLines("  VR bus:   "),
              std::vector<std::string>{"  VR bus:   refused (result 1)"});
    EXPECT_EQ(installerLines("  prompts:  "), std::vector<std::string>{"  prompts:  none played"});
    EXPECT_EQ(installerLines("  release:  "), std::vector<std::string>{"  release:  not sent"});
    EXPECT_TRUE(unit.captureLog().empty());
    // The peer, still serving, saw the request and nothing after it.
    peer.signal(SIGTERM);
    EXPECT_EQ(peer.wait(5000), 0);
    EXPECT_EQ(peer.find("vrResourceControl: 77248"), -1) << report();
    EXPECT_EQ(peer.find(kReleased), -1);
}

TEST_F(InstallFlowTest, NoiseAheadOfTheAnswerIsDroppedAndTheFlowSucceeds) {
    startPeer({"--once", "--noise", "3"});
    startInstaller();
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 0) << report();
    EXPECT_EQ(peer.wait(5000), 0) << report();
    EXPECT_EQ(peer.count("imsim: sent noise: VR session status (37 bytes)"), 2u) << report();
    EXPECT_EQ(peer.count("imsim: sent noise: phone device ready (40 bytes)"), 1u);
    // Three other messages, then the answer: four passes through the loop, each read whole.
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: MSG").size(), 4u) << report();
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: Reading next message...").size(), 4u);
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: Read message successful").size(), 4u);
    EXPECT_TRUE(installerLines("createAccessorFor").empty());
    expectBothPromptsCaptured();
    EXPECT_GE(peer.find(kReleased), 0);
}

TEST_F(InstallFlowTest, MalformedMessagesAheadOfTheAnswerAreRefusedAndTheFlowSucceeds) {
    startPeer({"--once", "--malformed", "4"});
    startInstaller();
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 0) << report();
    EXPECT_EQ(peer.wait(5000), 0) << report();
    // The bus itself refuses the message whose header claims more than it carries.
    EXPECT_EQ(peer.count("imsim: sent malformed: header size the bus refuses (44 bytes), "
                         "refused by the bus"),
              1u)
        << report();
    // The factory refuses two of the three that arrive; the session status without its payload
    // byte is a message of another kind to the sequence.
    EXPECT_EQ(installerLines("createAccessorFor"),
              (std::vector<std::string>{
                  "createAccessorFor accessor was created but Message isInvalid: eventId[104000] "
                  "Size[32] Prio[0] destAddr[0x40001] srcAddr[0x70009] payloadId[0x7007000]",
                  "createAccessorFor could not create accessor for Message eventId[104000] "
                  "Size[8] Prio[0] destAddr[0x40001] srcAddr[0xcafed00d] payloadId[0x0]"}))
        << report();
    EXPECT_EQ(
        installerLines("TovrelHelper:: notifyUser: creating message accessor for evmmsg failed!")
            .size(),
        2u);
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: MSG").size(), 2u);
    expectBothPromptsCaptured();
    EXPECT_EQ(installerLines("  release:  "), std::vector<std::string>{"  release:  sent"});
    EXPECT_GE(peer.find(kReleased), 0);
}

// The library's records stay as they are; the installer itself says that the bus went away, in
// a line when it happens and in the summary, and ends with 69 rather than the no-answer status.
TEST_F(InstallFlowTest, TheBusLostWhileTheSequenceWaitsEndsItByTheFailedReadBoundAndSaysSo) {
    startPeer({"--no-answer"});
    startInstaller();
    ASSERT_TRUE(peer.waitForLine("imsim: not answering (--no-answer)", kFlowTimeoutMs)) << report();
    // The request has reached the installer's own observer too before the bus goes.
    ASSERT_TRUE(evmdtest::busSettled(unit.socket())) << report();
    const Program::Clock::time_point killed = Program::Clock::now();
    daemon.kill();
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 69) << report();
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Program::Clock::now() - killed)
            .count();
    // 50 failed reads with 49 pauses of 100 ms between them.
    EXPECT_GE(tookMs, 4900);
    EXPECT_LT(tookMs, 15000);
    EXPECT_EQ(installerLines("TovrelHelper:: notifyUser: call to readNextMessage failed!").size(),
              50u)
        << report();
    EXPECT_EQ(
        installerLines("TovrelHelper:: notifyUser: 50 reads in a row failed, giving up!").size(),
        1u);
    // The queues were closed: the subscription could not be cancelled on a lost bus, but both
    // queues closed without a record.
    EXPECT_EQ(installerLines("EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x8ca"),
              std::vector<std::string>{
                  "EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x8ca"});
    EXPECT_TRUE(installerLines("EventManagerClientGen2::closePublisherQueue").empty());
    EXPECT_TRUE(installerLines("TovrelHelper:: playWavFile:").empty());
    EXPECT_TRUE(unit.captureLog().empty());
    const std::string lost =
        "lost the event manager at " + unit.socket() + " (the event manager closed the connection)";
    EXPECT_EQ(installerLines("  VR bus:   "),
              std::vector<std::string>{"  VR bus:   no answer: " + lost});
    EXPECT_EQ(installer.err(),
              std::vector<std::string>{"tovrel-install: " + lost +
                                       "; the library gives up after 50 failed reads in a row"});
    EXPECT_EQ(installerLines("  release:  "), std::vector<std::string>{"  release:  not sent"});
    EXPECT_LT(installer.find("TovrelHelper:: notifyUser: 50 reads in a row failed, giving up!"),
              installer.find("TovrelHelper:: notifyUser: leaving..."));
    // The peer lost the bus too.
    EXPECT_EQ(peer.wait(5000), 69);
    const std::vector<std::string> peerErrors = peer.err();
    ASSERT_EQ(peerErrors.size(), 1u) << report();
    EXPECT_EQ(peerErrors[0].compare(0, 30, "imsim: lost the event manager "), 0) << peerErrors[0];
}

}  // namespace
