// Every scenario of scenarios/ with real processes: the daemon evmd on a private socket, imsim
// running the scenario, and tovrel-install with the setup library, once for each run that the
// scenario's comment describes. Each run's exit status and summary lines are the ones that the
// comment gives ("#   exit status N", then "#     summary line"), and imsim ends with 0: every
// expectation of the scenario held. tovrel-install --scenario hands a scenario to its own imsim.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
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

namespace {

using installflow::Program;

// The library's answer bound (30 s) and the start-up of the processes under the sanitizers.
const int kRunBoundMs = 90000;
const int kPeerEndMs = 60000;

struct InstallerRun {
    int exitStatus = -1;
    std::vector<std::string> summary;
};

std::string scenarioPath(const std::string& name) {
    return std::string(TOVREL_SCENARIOS_DIR) + "/" + name;
}

// The runs of the scenario's comment.
std::vector<InstallerRun> runsOf(const std::string& path) {
    std::vector<InstallerRun> runs;
    std::ifstream file(path);
    std::string line;
    const std::string status = "#   exit status ", summary = "#     ";
    while (std::getline(file, line)) {
        if (line.compare(0, status.size(), status) == 0) {
            runs.push_back(InstallerRun());
            runs.back().exitStatus = std::stoi(line.substr(status.size()));
        } else if (line.compare(0, summary.size(), summary) == 0 && !runs.empty()) {
            runs.back().summary.push_back("  " + line.substr(summary.size()));
        }
    }
    return runs;
}

std::vector<std::string> shippedScenarios() {
    std::vector<std::string> names;
    if (DIR* folder = opendir(TOVREL_SCENARIOS_DIR)) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0)
                names.push_back(name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string report(const Program& installer, const Program& peer) {
    return "--- tovrel-install\n" + installer.output() + "--- imsim\n" + peer.output();
}

class ShippedScenarioTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        ASSERT_TRUE(daemon.start(unit.socket())) << daemon.log();
    }

    installflow::UnitFolder unit;
    evmdtest::Daemon daemon;
};

TEST_P(ShippedScenarioTest, TheInstallerEndsAsItsCommentSaysAndItsExpectationsHold) {
    const std::string path = scenarioPath(GetParam());
    const std::vector<InstallerRun> runs = runsOf(path);
    ASSERT_FALSE(runs.empty()) << path << " says nothing of its outcome";
    Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", unit.socket(), "--scenario", path}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 20000)) << peer.output();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        Program installer;
        ASSERT_TRUE(installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(),
                                     "--no-peer", "--root", unit.root(), "--language", "ENU",
                                     "--audio", "null", "--quiet"}));
        EXPECT_EQ(installer.wait(kRunBoundMs), runs[i].exitStatus) << report(installer, peer);
        for (const std::string& line : runs[i].summary)
            EXPECT_EQ(installer.count(line), 1u) << line << "\n" << report(installer, peer);
    }
    EXPECT_EQ(peer.wait(kPeerEndMs), 0) << peer.output();
    EXPECT_TRUE(peer.saw("imsim: every expectation held (")) << peer.output();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 5);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenarioTest, ::testing::ValuesIn(shippedScenarios()),
                         testName);

// The installer on its own (an embedded event manager) starts imsim with the scenario: a
// refusal, then the scenario's verdict among imsim's lines.
TEST(InstallScenarioTest, TheInstallersOwnPeerRunsTheScenario) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    Program installer;
    ASSERT_TRUE(
        installer.start({TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--language", "ENU",
                         "--audio", "null", "--scenario", scenarioPath("refuse.toml")}));
    EXPECT_EQ(installer.wait(kRunBoundMs), 1) << installer.output();
    EXPECT_EQ(installer.count("  VR bus:   refused (result 1)"), 1u) << installer.output();
    EXPECT_EQ(installer.count("imsim: every expectation held (1)"), 1u) << installer.output();
}

TEST(InstallScenarioTest, AScenarioIsThePeersAndTakesNoResult) {
    const struct {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{"--scenario", "s.toml", "--no-peer"},
         "tovrel-install: --scenario is the peer's; there is no peer with --no-peer\n"},
        {{"--result", "3", "--scenario=s.toml"},
         "tovrel-install: --result is not used with --scenario (the scenario says what the peer "
         "answers)\n"},
        {{"--uninstall", "--scenario=s.toml"},
         "tovrel-install: --scenario is not used with --uninstall\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, std::string(c.err) + "Try 'tovrel-install --help'.\n");
    }
}

}  // namespace
