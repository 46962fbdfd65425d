// SIGINT and SIGTERM on tovrel-install running the whole flow on its own (embedded event manager,
// imsim as its child): the flow ends, the summary says "interrupted", the child is gone, the
// private folder is removed and the status is 128 + the signal. And a run killed outright
// leaves its private folder, which the next run recognises as stale and removes.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/installflow.h"

namespace {

using evmdtest::entriesOf;
using installflow::Program;

const int kFlowTimeoutMs = 30000;

// The children of a process's main thread (those it forked).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    pid_t child;
    while (in >> child) children.push_back(child);
    return children;
}

class InstallSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.ready());
        tmp = evmdtest::makePrivateFolder();
        ASSERT_FALSE(tmp.empty());
    }
    void TearDown() override { evmdtest::removeTree(tmp); }

    // The installer on its own, its private folder under tmp.
    bool start(Program& installer) {
        return installer.start({"/usr/bin/env", "TMPDIR=" + tmp, TOVREL_TOVREL_INSTALL_PATH,
                                "--root", unit.root(), "--language", "ENU", "--audio",
                                "capture:" + unit.capture()});
    }
    static std::string report(const Program& installer) {
        std::string text;
        for (const Program::Line& line : installer.lines()) text += line.text + "\n";
        return text;
    }

    installflow::UnitFolder unit;
    std::string tmp;
};

TEST_F(InstallSignalTest, AStopSignalEndsTheFlowStopsTheChildAndRemovesThePrivateFolder) {
    const struct {
        int signal;
        const char* name;
        int status;
    } cases[] = {{SIGTERM, "SIGTERM", 143}, {SIGINT, "SIGINT", 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program installer;
        ASSERT_TRUE(start(installer));
        // The library is loaded and in its flow: the 2 s pause before the request begins.
        ASSERT_TRUE(installer.waitForLine("tovrel-install: Install_Exit", kFlowTimeoutMs))
            << report(installer);
        const std::vector<pid_t> children = childrenOf(installer.pid());
        ASSERT_EQ(children.size(), 1u) << "imsim";
        EXPECT_FALSE(entriesOf(tmp).empty());
        installer.signal(c.signal);
        EXPECT_EQ(installer.wait(kFlowTimeoutMs), c.status) << report(installer);
        EXPECT_EQ(installer.count(std::string("  interrupted by ") + c.name +
                                  ": the flow was ended as on a lost bus"),
                  1u)
            << report(installer);
        const std::vector<std::string> errors = installer.err();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], std::string("tovrel-install: interrupted by ") + c.name +
                                 ": ending the flow (again to end at once)");
        EXPECT_GE(installer.find("TovrelHelper:: notifyUser: leaving..."), 0) << report(installer);
        EXPECT_LT(installer.find("TovrelHelper:: notifyUser: leaving..."),
                  installer.find("summary:"));
        // Reaped by the installer, so its number is free.
        EXPECT_EQ(kill(children[0], 0), -1);
        EXPECT_EQ(errno, ESRCH);
        EXPECT_TRUE(entriesOf(tmp).empty()) << entriesOf(tmp).front();
    }
}

// On a bus of its own (evmd started by the test) the installer cuts its connections to it, and
// the library's failed reads follow one another without their pauses: the flow ends well before
// the 50 failed reads' 4.9 s, and the daemon goes on serving.
TEST_F(InstallSignalTest, SigintWhileTheLibraryWaitsOnARunningBusEndsTheWaitAtOnce) {
    evmdtest::Daemon daemon;
    ASSERT_TRUE(daemon.start(tmp + "/evm.sock"));
    Program installer;
    ASSERT_TRUE(
        installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", daemon.socketPath(), "--no-peer",
                         "--root", unit.root(), "--language", "ENU", "--audio", "null"}));
    ASSERT_TRUE(installer.waitForLine(
        "tovrel-install: waiting for the interaction manager's answer", kFlowTimeoutMs))
        << report(installer);
    // The request is posted without waiting: once the daemon has handed it to every reader, the
    // installer's own watcher has seen it too, and the summary can speak of it.
    ASSERT_TRUE(evmdtest::busSettled(daemon.socketPath())) << daemon.log();
    const Program::Clock::time_point signalled = Program::Clock::now();
    installer.signal(SIGINT);
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 130) << report(installer);
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Program::Clock::now() - signalled)
            .count();
    EXPECT_LT(tookMs, 4900) << report(installer);
    EXPECT_EQ(installer.count("  interrupted by SIGINT: the flow was ended as on a lost bus"), 1u);
    EXPECT_EQ(installer.count("  VR bus:   no answer from the interaction manager"), 1u)
        << report(installer);
    EXPECT_EQ(installer.count("  release:  not sent"), 1u);
    EXPECT_EQ(installer.err(), std::vector<std::string>{
                                   "tovrel-install: interrupted by SIGINT: ending the flow (again "
                                   "to end at once)"});
    EXPECT_GT(daemon.pid(), 0);
    EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.log();
}

TEST_F(InstallSignalTest, APrivateFolderOfAKilledRunIsRemovedByTheNextRun) {
    // A folder whose owner runs (this test) is not stale.
    const std::string live = "tovrel-install-" + std::to_string(getpid()) + "-inuse0";
    ASSERT_EQ(mkdir((tmp + "/" + live).c_str(), 0700), 0);

    std::string folder;
    {
        Program killed;
        ASSERT_TRUE(start(killed));
        const std::string announced = "tovrel-install: embedded event manager on ";
        ASSERT_TRUE(killed.waitForLine(announced, kFlowTimeoutMs)) << report(killed);
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.wait(kFlowTimeoutMs), 128 + SIGKILL);
        const std::string line = killed.out()[killed.find(announced)];
        const std::string socket = line.substr(announced.size());
        folder = socket.substr(0, socket.rfind('/'));
    }
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    ASSERT_EQ(folder.substr(0, tmp.size() + 16), tmp + "/tovrel-install-");

    Program next;
    ASSERT_TRUE(start(next));
    EXPECT_EQ(next.wait(kFlowTimeoutMs), 0) << report(next);
    EXPECT_EQ(next.count("tovrel-install: removed " + folder + ", left by a run that is gone"), 1u)
        << report(next);
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{live});
}

}  // namespace
