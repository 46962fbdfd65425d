// What the bus daemon costs the machine: nothing while no client sends anything, and while
// messages flow, three system calls per message (the least a relay between two sockets takes:
// a poll, a read and a write), none of them a poll that does not wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/evm.h"
#include "platform/evmdaemon.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"
#include "support/syscalltrace.h"

namespace {

using namespace evmdtest;

HANDLE subscribedQueue(DWORD eventClass) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

bool readByte(int fd, int timeoutMs) {
    std::string line;
    return readLine(fd, &line, timeoutMs);
}

// A process that answers every message of class 107 with one under 104000, until its queue
// ends.
Child spawnEcho() {
    return spawn([](int, int out) {
        HANDLE queue = subscribedQueue(107);
        if (!queue || !openPublisher()) return 1;
        writeLine(out, "ready");
        unsigned char buffer[4096];
        for (;;) {
            if (readOne(queue, buffer, INFINITE) != 44) return 0;
            if (!publish(104000, sequenceOf(buffer))) return 2;
        }
    });
}

bool roundTrips(HANDLE queue, int count) {
    unsigned char buffer[4096];
    for (int i = 0; i < count; ++i) {
        if (!publish(107000, static_cast<uint32_t>(i)) || readOne(queue, buffer, 10000) != 44 ||
            sequenceOf(buffer) != static_cast<uint32_t>(i))
            return false;
    }
    return true;
}

TEST(EvmdIdleTest, ADaemonWithClientsButNoTrafficUsesNoCpu) {
    const std::string folder = makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    Daemon daemon;
    ASSERT_TRUE(daemon.start(folder + "/evm.sock")) << daemon.log();
    platform::setBusSocketPath(daemon.socketPath());
    platform::resetBusConnection();
    // A client with a read queue and a publisher queue that has just sent something.
    HANDLE queue = subscribedQueue(107);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(openPublisher());
    unsigned char buffer[4096];
    for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
        ASSERT_TRUE(publish(107000, sequence));
        ASSERT_EQ(readOne(queue, buffer, 10000), 44u);
    }
    // Once it sleeps, 3 s of the real clock: this test measures idleness, so it waits for real.
    char state = daemon.schedulerState();
    for (const long long deadline = nowMs() + 10000; state != 'S' && nowMs() < deadline;
         state = daemon.schedulerState()) {
        usleep(1000);
    }
    ASSERT_EQ(state, 'S');
    const long before = daemon.cpuTimeMs();
    ASSERT_GE(before, 0);
    const struct timespec idle = {3, 0};
    nanosleep(&idle, nullptr);
    const long used = daemon.cpuTimeMs() - before;
    // Under 1 % of the 3 s (the counter moves in clock ticks of 10 ms).
    EXPECT_LT(used, 30) << "ms of CPU in 3 s without traffic";

    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(EVMClosePubQ(), 1);
    platform::resetBusConnection();
    platform::setBusSocketPath("");
    EXPECT_EQ(daemon.stop(SIGTERM), 0);
    removeTree(folder);
}

TEST(EvmdSystemCallTest, ARoundTripCostsThreeCallsAMessageAndNoPollWithoutATimeOut) {
    const std::string folder = makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string socket = folder + "/evm.sock";
    // The daemon's loop in a child process of its own, which the test traces. Its filter hands
    // every poll that would not wait to the tracer and leaves every other call at full speed,
    // so that a daemon that spins between messages shows even where tracing would slow it
    // past its spinning.
    Child daemon = spawn([socket](int in, int out) {
        if (!readByte(in, 10000)) return 1;
        filterForZeroTimeoutPolls();
        platform::EventManagerDaemon routing;
        routing.setLogSink([](void*, const char*) {}, nullptr);
        if (routing.open(socket) != platform::EventManagerDaemon::Opened) return 2;
        writeLine(out, "ready");
        return routing.run() ? 0 : 3;
    });
    ASSERT_GT(daemon.pid, 0);
    SystemCallTrace trace;
    if (!trace.attach(daemon.pid)) {
        kill(daemon.pid, SIGKILL);
        waitChild(daemon, 10000);
        removeTree(folder);
        GTEST_SKIP() << "this process may not trace its children here";
    }
    writeLine(daemon.toChild, "go");
    ASSERT_TRUE(readByte(daemon.fromChild, 10000));
    platform::setBusSocketPath(socket);
    platform::resetBusConnection();
    Child echo = spawnEcho();
    ASSERT_TRUE(readByte(echo.fromChild, 10000));
    HANDLE queue = subscribedQueue(104);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(openPublisher());
    ASSERT_TRUE(roundTrips(queue, 20));

    // At full speed: no poll that does not wait.
    const int kRoundTrips = 1000;
    ASSERT_TRUE(roundTrips(queue, kRoundTrips));
    EXPECT_EQ(trace.filtered(), 0)
        << "polls without a time-out in " << kRoundTrips << " round trips";
    // Every call counted: each message alone in its turn of the loop, so the count does not
    // depend on how much the tracing slows the daemon. Two messages a round trip; beside their
    // calls, a restarted poll where the tracing switched, and now and then the allocator's
    // mapping of more memory (a sanitizer's allocator maps more often).
    trace.countEveryCall(true);
    const long before = trace.calls();
    ASSERT_TRUE(roundTrips(queue, kRoundTrips));
    const long calls = trace.calls() - before;
    trace.countEveryCall(false);
    const long messages = 2 * kRoundTrips;
    EXPECT_LE(calls, 3 * messages + messages / 50)
        << "system calls in " << kRoundTrips << " round trips: " << trace.callsByNumber();
    EXPECT_EQ(trace.filtered(), 0);

    EXPECT_TRUE(CloseMsgQueue(queue));
    EXPECT_EQ(EVMClosePubQ(), 1);
    kill(echo.pid, SIGKILL);
    waitChild(echo, 10000);
    trace.detach();
    kill(daemon.pid, SIGKILL);
    waitChild(daemon, 10000);
    platform::resetBusConnection();
    platform::setBusSocketPath("");
    removeTree(folder);
}

}  // namespace
