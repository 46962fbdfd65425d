// evmd's socket activation against a hostile environment: LISTEN_FDS is held against the open
// files limit, so a count of descriptors that cannot exist is refused at once with one line
// instead of a walk over every number up to it; a count within the limit is served, and the
// variables of another process are left alone.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

using namespace evmdtest;

const int kTimeoutMs = 15000;
// The open files limit the daemon runs under here (soft and hard, so that it cannot raise it).
const rlim_t kOpenFiles = 256;

class EvmdActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        socketPath = folder + "/evm.sock";
    }
    void TearDown() override { removeTree(folder); }

    // Starts evmd --socket socketPath with the variables; listener >= 0 becomes descriptor 3.
    // LISTEN_PID names the daemon itself unless the environment gives one.
    bool start(hostutil::ChildProcess& daemon, const std::vector<std::string>& environment,
               int listener = -1) {
        hostutil::ChildOptions options = hostutil::capturedTogether();
        options.environment = environment;
        bool pidGiven = false;
        for (const std::string& entry : environment)
            pidGiven |= entry.compare(0, 11, "LISTEN_PID=") == 0;
        if (!pidGiven) options.pidVariable = "LISTEN_PID";
        options.beforeExec = [listener] {
            const struct rlimit limit = {kOpenFiles, kOpenFiles};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return errno;
            if (listener < 0) return 0;
            if (listener == 3) return fcntl(3, F_SETFD, 0) == 0 ? 0 : errno;
            return dup2(listener, 3) == 3 ? 0 : errno;
        };
        return daemon.start({TOVREL_EVMD_PATH, "--socket", socketPath}, options);
    }

    std::string folder;
    std::string socketPath;
};

TEST_F(EvmdActivationTest, AHugeListenFdsIsRefusedAtOnce) {
    const long long allowance = startUpMs(TOVREL_EVMD_PATH);
    hostutil::ChildProcess daemon;
    const long long started = nowMs();
    ASSERT_TRUE(start(daemon, {"LISTEN_FDS=2147483644"})) << daemon.error();
    const int code = daemon.waitForExit(kTimeoutMs);
    const long long tookMs = nowMs() - started;
    EXPECT_EQ(code, 64);
    EXPECT_EQ(daemon.output(),
              "evmd: refused LISTEN_FDS=2147483644: more descriptors than this process can have "
              "(its open files limit is 256, so at most 253 from descriptor 3 on)\n");
    // Within a second of its start (which a sanitizer's or an emulator's start-up delays).
    EXPECT_LE(tookMs, 1000 + allowance);
    printf("[ measured ] refused in %lld ms (start-up of the program alone: %lld ms)\n", tookMs,
           allowance);
}

TEST_F(EvmdActivationTest, CountsThatNameNoDescriptorsOfTheProcessAreRefused) {
    const struct {
        std::string count;
        std::string line;
    } cases[] = {
        {"254",
         "evmd: refused LISTEN_FDS=254: more descriptors than this process can have (its "
         "open files limit is 256, so at most 253 from descriptor 3 on)"},
        {"18446744073709551615",
         "evmd: refused LISTEN_FDS=18446744073709551615: more descriptors than this process can "
         "have (its open files limit is 256, so at most 253 from descriptor 3 on)"},
        {"abc", "evmd: refused LISTEN_FDS='abc': not a number of descriptors"},
        {"-1", "evmd: refused LISTEN_FDS='-1': not a number of descriptors"},
        {"1x", "evmd: refused LISTEN_FDS='1x': not a number of descriptors"},
        {std::string(100, '7') + "x",
         "evmd: refused LISTEN_FDS='" + std::string(40, '7') + "...': not a number of descriptors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        hostutil::ChildProcess daemon;
        ASSERT_TRUE(start(daemon, {"LISTEN_FDS=" + c.count})) << daemon.error();
        EXPECT_EQ(daemon.waitForExit(kTimeoutMs), 64);
        EXPECT_EQ(daemon.output(), c.line + "\n");
    }
}

TEST_F(EvmdActivationTest, ACountUpToTheLimitIsServedAndAnotherProcesssIsLeftAlone) {
    // The most descriptors the limit allows: the daemon serves on the first.
    const std::string handed = folder + "/handed.sock";
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, handed.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    {
        hostutil::ChildProcess daemon;
        const bool started = start(daemon, {"LISTEN_FDS=253"}, listener);
        ASSERT_TRUE(started) << daemon.error();
        EXPECT_TRUE(daemon.waitForLine("evmd: ready on " + handed, kTimeoutMs)) << daemon.output();
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.waitForExit(30000), 0) << daemon.output();
    }
    close(listener);

    // Variables meant for another process, however huge, are no concern of this one.
    hostutil::ChildProcess daemon;
    ASSERT_TRUE(start(daemon, {"LISTEN_PID=1", "LISTEN_FDS=2147483644"})) << daemon.error();
    EXPECT_TRUE(daemon.waitForLine("evmd: ready on " + socketPath, kTimeoutMs)) << daemon.output();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.waitForExit(30000), 0) << daemon.output();
}

}  // namespace
