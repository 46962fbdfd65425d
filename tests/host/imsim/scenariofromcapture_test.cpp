// A scenario made from a capture: a flow whose answer comes late with noise before it is
// recorded by evmspy, imsim --scenario-from turns the capture into a scenario, and that scenario
// played against the library again gives the same summary and the same messages on the bus in
// the same order (the cookies aside, which each sender stamps anew).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "capturedflow.h"
#include "platform/littleendian.h"
#include "scenariofile.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

using installflow::Program;

const int kBoundMs = 60000;
const unsigned kDelayMs = 1500;
// evmspy stamps a message when it reads it, which on a busy machine may be well after the
// peer read the same message: the answer's recorded delay may be short of kDelayMs by that.
const unsigned kStampLagMs = 500;
// The request, three noise messages, the answer and the release.
const int kFlowMessages = 6;

struct Flow {
    int installerStatus = -1;
    std::vector<std::string> summary;
    std::vector<imsim::CapturedMessage> messages;
    std::string report;
};

// The message without its cookie (bytes 20 to 27 of a framework message).
std::vector<uint8_t> withoutCookie(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> rest = bytes;
    if (rest.size() >= 28 && platform::le::read32(rest.data()) - 100000u <= 30999u)
        rest.erase(rest.begin() + 20, rest.begin() + 28);
    return rest;
}

long long offsetOfAnswerMs(const Flow& flow) {
    return (flow.messages[4].stampMicros - flow.messages[0].stampMicros) / 1000;
}

class ScenarioFromCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        folder = unit.socket().substr(0, unit.socket().rfind('/'));
        ASSERT_TRUE(daemon.start(unit.socket())) << daemon.log();
    }

    // One flow with imsim started with peerArguments, recorded into capture.
    Flow recordFlow(const std::vector<std::string>& peerArguments, const std::string& capture) {
        Flow flow;
        // evmspy says on standard error when it watches.
        hostutil::ChildProcess spy;
        EXPECT_TRUE(spy.start({TOVREL_EVMSPY_PATH, "--bus", unit.socket(), "--count",
                               std::to_string(kFlowMessages), "--write", capture},
                              hostutil::capturedTogether()));
        EXPECT_TRUE(spy.waitForLine("evmspy: watching event c", 20000)) << spy.output();
        std::vector<std::string> args = {TOVREL_IMSIM_PATH, "--bus", unit.socket()};
        args.insert(args.end(), peerArguments.begin(), peerArguments.end());
        Program peer;
        EXPECT_TRUE(peer.start(args));
        EXPECT_TRUE(peer.waitForLine("imsim: ready", 20000)) << peer.output();
        Program installer;
        EXPECT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(),
                                     "--no-peer", "--root", unit.root(), "--language", "ENU",
                                     "--audio", "null", "--quiet"}));
        flow.installerStatus = installer.wait(kBoundMs);
        for (const std::string& line : installer.out())
            if (line.compare(0, 12, "  VR bus:   ") == 0 ||
                line.compare(0, 12, "  release:  ") == 0)
                flow.summary.push_back(line);
        EXPECT_EQ(peer.wait(kBoundMs), 0) << peer.output();
        EXPECT_EQ(spy.waitForExit(kBoundMs), 0) << spy.output();
        const cli::Program reader = {"scenariofromcapture_test", nullptr};
        EXPECT_EQ(imsim::readCapturedFlow(reader, capture, &flow.messages), 0);
        flow.report = "--- tovrel-install\n" + installer.output() + "--- imsim\n" + peer.output() +
                      "--- evmspy\n" + spy.output();
        return flow;
    }

    installflow::UnitFolder unit;
    std::string folder;
    evmdtest::Daemon daemon;
};

TEST_F(ScenarioFromCaptureTest, ALateAnswerWithNoiseBeforeItPlaysBackAsTheSameFlow) {
    const Flow recorded = recordFlow(
        {"--delay", std::to_string(kDelayMs), "--noise", "3", "--once"}, folder + "/first.pcapng");
    ASSERT_EQ(recorded.installerStatus, 0) << recorded.report;
    ASSERT_EQ(recorded.messages.size(), size_t(kFlowMessages)) << recorded.report;

    const std::string scenarioFile = folder + "/flow.toml";
    const evmdtest::ProgramRun made =
        evmdtest::runProgram({TOVREL_IMSIM_PATH, "--scenario-from", folder + "/first.pcapng",
                              "--write-scenario", scenarioFile},
                             {}, 20000);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "");
    imsim::Scenario scenario;
    std::string failure;
    ASSERT_EQ(imsim::loadScenarioFile(scenarioFile, &scenario, &failure), 0) << failure;
    // The request answered by the grant after the delay with the noise before it, then the
    // release; the noise as the kinds it was, not as bytes.
    ASSERT_EQ(scenario.steps.size(), 2u);
    const imsim::Step& answer = scenario.steps[0];
    EXPECT_EQ(answer.on.kind, imsim::Trigger::Kind::request);
    EXPECT_EQ(answer.reply.form, imsim::Reply::Form::result);
    EXPECT_EQ(answer.reply.result, 76247u);
    EXPECT_GE(answer.afterMs, kDelayMs - kStampLagMs);
    ASSERT_EQ(answer.sends.size(), 3u);
    const char* noise[] = {"VRSessionStatus", "PhoneDeviceReady", "VRSessionStatus"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answer.sends[i].form, imsim::Outgoing::Form::kind);
        EXPECT_STREQ(answer.sends[i].kind->name, noise[i]);
        EXPECT_LE(answer.sends[i].afterMs, answer.afterMs);
    }
    EXPECT_EQ(scenario.steps[1].on.kind, imsim::Trigger::Kind::release);

    const Flow replayed = recordFlow({"--scenario", scenarioFile}, folder + "/second.pcapng");
    EXPECT_EQ(replayed.installerStatus, recorded.installerStatus) << replayed.report;
    EXPECT_EQ(replayed.summary, recorded.summary);
    EXPECT_EQ(replayed.summary,
              (std::vector<std::string>{"  VR bus:   granted (result 76247)", "  release:  sent"}));
    ASSERT_EQ(replayed.messages.size(), recorded.messages.size()) << replayed.report;
    for (size_t i = 0; i < recorded.messages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(withoutCookie(replayed.messages[i].bytes),
                  withoutCookie(recorded.messages[i].bytes));
    }
    // The answer still comes late.
    EXPECT_GE(offsetOfAnswerMs(replayed), kDelayMs - kStampLagMs);
}

// A capture that is no capture, one that is not there, and a scenario that cannot be made.
TEST_F(ScenarioFromCaptureTest, AFileThatIsNoCaptureEndsWith65AndAMissingOneWith66) {
    const std::string text = folder + "/text.pcapng";
    std::ofstream(text) << "not a capture\n";
    const struct {
        std::string capture;
        std::string output;
        int status;
        std::string errStart;
    } cases[] = {
        {text, folder + "/a.toml", 65, "imsim: " + text + ": "},
        {folder + "/missing.pcapng", folder + "/b.toml", 66,
         "imsim: cannot read " + folder + "/missing.pcapng: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        const evmdtest::ProgramRun run = evmdtest::runProgram(
            {TOVREL_IMSIM_PATH, "--scenario-from=" + c.capture, "--write-scenario=" + c.output}, {},
            20000);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.err.compare(0, c.errStart.size(), c.errStart), 0) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

}  // namespace
