// The summary of a flow that SIGINT ended, compared to the byte: which prompt the signal cut short
// and which began only after it, and what reached the bus. The installer cuts the library's
// connections to end its waits; the library's platform connects anew for its release, which the
// event manager takes, and the installer's own watch (spared by the cut) sees it: the summary
// says "sent, after SIGINT", as the library's record says "send successfully". Signalled during
// the wait for the answer, no release goes out and no prompt plays.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"
#include "support/wavtestfile.h"

namespace {

using installflow::Program;

const int kFlowTimeoutMs = 60000;

class InstallInterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        tmp = evmdtest::makePrivateFolder();
        ASSERT_FALSE(tmp.empty());
    }
    void TearDown() override { evmdtest::removeTree(tmp); }

    // The installer on its own (embedded event manager, imsim unless --no-peer is among more).
    bool start(const std::vector<std::string>& more) {
        std::vector<std::string> argv = {
            "/usr/bin/env", "TMPDIR=" + tmp, TOVREL_TOVREL_INSTALL_PATH,
            "--root",       unit.root(),     "--language",
            "ENU",          "--audio",       "null"};
        argv.insert(argv.end(), more.begin(), more.end());
        return installer.start(argv);
    }
    std::string report() const {
        std::string text;
        for (const Program::Line& line : installer.lines()) text += line.text + "\n";
        return text;
    }
    // Standard output from "summary:" to its end.
    std::string summary() const {
        const std::vector<std::string> out = installer.out();
        std::string text;
        bool in = false;
        for (const std::string& line : out) {
            in = in || line == "summary:";
            if (in) text += line + "\n";
        }
        return text;
    }
    std::string promptLine(int index, const std::string& name, const std::string& rest) const {
        return "  prompt " + std::to_string(index) + ": \\UserData\\Tovrel\\" + name + " -> " +
               unit.prompt(name) + "  " + rest + "\n";
    }

    installflow::UnitFolder unit;
    std::string tmp;
    Program installer;
};

TEST_F(InstallInterruptTest, SigintDuringTheFirstPromptCutsItAndTheReleaseStillGoesOut) {
    // A first prompt long enough that the signal surely comes while it plays.
    ASSERT_TRUE(wavtest::writeFile(unit.prompt("ENU_99054.wav"),
                                   wavtest::pcm16File(1, 8000, std::vector<int16_t>(240000, 100))));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(installer.waitForLine("tovrel-install: playing \\UserData\\Tovrel\\ENU_99054.wav",
                                      kFlowTimeoutMs))
        << report();
    installer.signal(SIGINT);
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 130) << report();
    EXPECT_EQ(summary(),
              "summary:\n"
              "  interrupted by SIGINT: the flow was ended as on a lost bus\n"
              "  language: ENU (0x0409, 1033)\n"
              "  VR bus:   granted (result 76247)\n" +
                  promptLine(1, "ENU_99054.wav", "30.00 s  cut short by SIGINT while it played") +
                  promptLine(2, "ENU_99052.wav",
                             "0.20 s  not played: it began after SIGINT and ended at once") +
                  "  release:  sent, after SIGINT\n")
        << report();
    // The library's own record of it, as it was.
    EXPECT_EQ(
        installer.count("TovrelHelper:: notifyUser: VR bus release request send successfully"), 1u);
    EXPECT_EQ(installer.err(), std::vector<std::string>{"tovrel-install: interrupted by SIGINT: "
                                                        "ending the flow (again to end at once)"});
}

TEST_F(InstallInterruptTest, SigintDuringTheWaitForTheAnswerPlaysNothingAndReleasesNothing) {
    ASSERT_TRUE(start({"--no-peer"}));
    const std::string announced = "tovrel-install: embedded event manager on ";
    ASSERT_TRUE(installer.waitForLine(announced, kFlowTimeoutMs)) << report();
    const std::string socket = installer.out()[installer.find(announced)].substr(announced.size());
    ASSERT_TRUE(installer.waitForLine(
        "tovrel-install: waiting for the interaction manager's answer", kFlowTimeoutMs))
        << report();
    // Posted without waiting: once the event manager has handed the request to every reader, the
    // installer's watch has it too.
    ASSERT_TRUE(evmdtest::busSettled(socket)) << report();
    installer.signal(SIGINT);
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 130) << report();
    const std::string notGranted =
        "not played: the flow was interrupted before the VR bus was granted";
    EXPECT_EQ(summary(),
              "summary:\n"
              "  interrupted by SIGINT: the flow was ended as on a lost bus\n"
              "  language: ENU (0x0409, 1033)\n"
              "  VR bus:   no answer from the interaction manager\n"
              "  prompts:  none played\n" +
                  promptLine(1, "ENU_99054.wav", "0.30 s  " + notGranted) +
                  promptLine(2, "ENU_99052.wav", "0.20 s  " + notGranted) +
                  "  release:  not sent\n")
        << report();
    EXPECT_EQ(installer.err(),
              (std::vector<std::string>{
                  "tovrel-install: warning: --no-peer on the embedded event manager: nothing "
                  "answers the request, the wait ends by its bound",
                  "tovrel-install: interrupted by SIGINT: ending the flow (again to end at "
                  "once)"}));
}

}  // namespace
