// The bus daemon at the edges of its process, through the real evmd program: no file descriptor
// left (refused clients hear it at once, the loop does not spin, the bus serves again once
// clients leave), standard error on a pipe nobody reads (routing goes on, the dropped lines are
// counted), allocations that fail (the one request is refused, the daemon lives on), and memory
// given back after a flood.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/evmdaemon.h"
#include "platform/evmprotocol.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/privatebus.h"
#include "support/sanitizers.h"

namespace {

using namespace evmdtest;

using testsupport::kSanitizedMemory;

HANDLE subscribedQueue(DWORD eventClass) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

// A round trip through the daemon on a fresh connection: subscribe, publish, read.
bool roundTrip(uint32_t sequence) {
    platform::resetBusConnection();
    HANDLE queue = subscribedQueue(104);
    if (!queue) return false;
    unsigned char buffer[4096];
    DWORD bytesRead = 0;
    DWORD flags = 0;
    const bool ok = openPublisher() && publish(104000, sequence) &&
                    ReadMsgQueue(queue, buffer, sizeof buffer, &bytesRead, 5000, &flags) &&
                    bytesRead == 44 && sequenceOf(buffer) == sequence;
    CloseMsgQueue(queue);
    platform::resetBusConnection();
    return ok;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A process that opens read queues and keeps them until told to stop; it reports how many it
// got and the longest time a refused one took (a refusal other than the documented one ends it
// with 2).
Child startQueueHolder(unsigned count) {
    return spawn([count](int in, int out) {
        unsigned opened = 0;
        long long slowestRefusal = 0;
        for (unsigned i = 0; i < count; ++i) {
            const long long start = nowMs();
            if (subscribedQueue(104)) {
                ++opened;
                continue;
            }
            if (GetLastError() != ERROR_PIPE_NOT_CONNECTED) return 2;
            slowestRefusal = std::max(slowestRefusal, nowMs() - start);
        }
        writeLine(out, std::to_string(opened) + " " + std::to_string(slowestRefusal));
        std::string stop;
        readLine(in, &stop, 120000);
        return 0;
    });
}

// A process with count read queues on classes 110, 111, ... that never read: "ready" once they
// are subscribed, then it keeps them until told to stop.
Child startIdleReaders(DWORD count) {
    return spawn([count](int in, int out) {
        for (DWORD i = 0; i < count; ++i) {
            if (!subscribedQueue(110 + i)) return 1;
        }
        writeLine(out, "ready");
        std::string stop;
        readLine(in, &stop, 120000);
        return 0;
    });
}

TEST(EvmdLimitsTest, WithoutDescriptorsClientsAreRefusedAtOnceAndTheDaemonDoesNotSpin) {
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    bus.daemon.setLimit(RLIMIT_NOFILE, 64);
    ASSERT_TRUE(bus.start()) << bus.daemon.log();
    Daemon& daemon = bus.daemon;

    // More read queues than the daemon has descriptors for.
    Child first = startQueueHolder(40);
    Child second = startQueueHolder(40);
    unsigned opened = 0;
    for (Child* holder : {&first, &second}) {
        std::string line;
        ASSERT_TRUE(readLine(holder->fromChild, &line, 60000)) << daemon.log();
        unsigned got = 0;
        long long slowest = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%u %lld", &got, &slowest), 2) << line;
        opened += got;
        EXPECT_LT(slowest, 1000) << "the slowest refusal in ms";
    }
    EXPECT_GT(opened, 0u);
    EXPECT_LT(opened, 80u);

    // For 3 s new clients keep coming: each hears its refusal within a second, and the
    // daemon spends under a tenth of the time on them.
    const long cpuBefore = daemon.cpuTimeMs();
    const long long start = nowMs();
    unsigned refused = 0;
    std::vector<int> waiting;
    while (nowMs() - start < 3000) {
        const int fd = rawConnection(daemon.socketPath());
        ASSERT_GE(fd, 0);
        struct pollfd answer = {fd, POLLIN, 0};
        const long long asked = nowMs();
        ASSERT_EQ(poll(&answer, 1, 1000), 1) << "no answer within a second";
        char byte;
        EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "the refusal is a close";
        EXPECT_LT(nowMs() - asked, 1000);
        ++refused;
        // A few stay open on this side, as a client that does not hang up would.
        if (waiting.size() < 8) {
            waiting.push_back(fd);
        } else {
            close(fd);
        }
        usleep(20000);
    }
    const long cpu = daemon.cpuTimeMs() - cpuBefore;
    const long long elapsed = nowMs() - start;
    EXPECT_LT(cpu * 10, elapsed) << cpu << " ms of CPU in " << elapsed << " ms";
    EXPECT_GT(refused, 10u);
    for (int fd : waiting) close(fd);
    // The run of refusals is logged once.
    EXPECT_EQ(occurrences(daemon.log(), "cannot take a connection: Too many open files"), 1u)
        << daemon.log().substr(0, 4000);

    // Once the holders leave, the bus serves again.
    writeLine(first.toChild, "stop");
    writeLine(second.toChild, "stop");
    EXPECT_EQ(waitChild(first, 10000), 0);
    EXPECT_EQ(waitChild(second, 10000), 0);
    bool served = false;
    for (const long long deadline = nowMs() + 10000; !served && nowMs() < deadline;) {
        served = roundTrip(7);
        if (!served) usleep(10000);
    }
    EXPECT_TRUE(served) << daemon.log().substr(0, 4000);
    EXPECT_NE(daemon.log().find("taking connections again"), std::string::npos);
    EXPECT_EQ(bus.stop(), 0);
}

TEST(EvmdLimitsTest, StandardErrorThatNobodyReadsDoesNotStopTheRouting) {
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    bus.daemon.logToPipe();
    // The smallest buffer, and the smallest pipe: what clients may cause of the log is bounded
    // (per process and for all together), and a few kilobytes of it are already more than both
    // hold.
    ASSERT_TRUE(bus.start({"--log-buffer-bytes", std::to_string(platform::kMinLogBufferBytes)}));
    Daemon& daemon = bus.daemon;
    ASSERT_GE(fcntl(daemon.logPipe(), F_SETPIPE_SZ, 4096), 0) << strerror(errno);

    // Far more log than that: clients in processes of their own that each send ten posts the
    // daemon refuses (the most one process gets of that kind) and an unknown request, and
    // close, until all processes together are at their bound of each kind.
    std::vector<unsigned char> refusedMessage = makeMessage(104000, 1, 44);
    refusedMessage[8] = 33;  // the header claims one byte more than was sent
    const platform::detail::EvmRequestHead postHead = {platform::detail::kEvmOpPost, 0, 0};
    std::vector<unsigned char> post(sizeof postHead + refusedMessage.size());
    memcpy(post.data(), &postHead, sizeof postHead);
    memcpy(post.data() + sizeof postHead, refusedMessage.data(), refusedMessage.size());
    const std::string socketPath = daemon.socketPath();
    for (unsigned client = 0; client < platform::kLogLinesAllProcesses; ++client) {
        Child sender = spawn([&post, &socketPath](int, int) {
            const int fd = rawPublisher(socketPath);
            if (fd < 0) return 1;
            for (int i = 0; i < 10; ++i) {
                if (send(fd, post.data(), post.size(), 0) != static_cast<ssize_t>(post.size()))
                    return 2;
            }
            const platform::detail::EvmRequestHead unknown = {0x7FFF, 0, 0};
            platform::detail::EvmReply reply;
            if (send(fd, &unknown, sizeof unknown, 0) != static_cast<ssize_t>(sizeof unknown) ||
                recv(fd, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply))
                return 3;
            close(fd);
            return 0;
        });
        ASSERT_EQ(waitChild(sender, 30000), 0)
            << "client " << client << ": the daemon stopped answering";
    }
    // Routing goes on.
    EXPECT_TRUE(roundTrip(9));

    // Once standard error is read, the lines come, with the count of those dropped (read
    // to its end: a read may stop inside the line).
    const std::string dropped = "log lines dropped: standard error did not take them in time";
    std::string text;
    char chunk[4096];
    for (const long long deadline = nowMs() + 20000;
         text.find(dropped) == std::string::npos && nowMs() < deadline;) {
        struct pollfd more = {daemon.logPipe(), POLLIN, 0};
        if (poll(&more, 1, 100) <= 0) continue;
        const ssize_t got = read(daemon.logPipe(), chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_NE(text.find(dropped), std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(bus.stop(), 0);
}

TEST(EvmdLimitsTest, FailedAllocationsRefuseTheirRequestAndTheDaemonLivesOn) {
    if (kSanitizedMemory) GTEST_SKIP() << "the sanitizer owns the daemon's memory";
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    ASSERT_TRUE(bus.start());
    Daemon& daemon = bus.daemon;
    // Ten read queues that never read, each on a class of its own, so that every message
    // is a block of its own in the daemon.
    Child stuck = startIdleReaders(10);
    std::string line;
    ASSERT_TRUE(readLine(stuck.fromChild, &line, 10000));

    // Little more address space than the daemon has now.
    const long size = daemon.statusKb("VmSize");
    ASSERT_GT(size, 0);
    const struct rlimit limit = {static_cast<rlim_t>(size + 2048) * 1024,
                                 static_cast<rlim_t>(size + 2048) * 1024};
    ASSERT_EQ(prlimit(daemon.pid(), RLIMIT_AS, &limit, nullptr), 0);

    ASSERT_TRUE(openPublisher());
    unsigned outOfMemory = 0;
    for (uint32_t i = 0; i < 20000 && outOfMemory == 0; ++i) {
        if (publish((110 + i % 10) * 1000, i, 4000)) continue;
        ASSERT_TRUE(GetLastError() == ERROR_OUTOFMEMORY || GetLastError() == ERROR_NOT_ENOUGH_QUOTA)
            << GetLastError();
        if (GetLastError() == ERROR_OUTOFMEMORY) ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0u) << daemon.log().substr(0, 4000);
    EXPECT_NE(daemon.log().find("out of memory"), std::string::npos);

    // Alive, and once the queues are gone it serves again.
    writeLine(stuck.toChild, "stop");
    EXPECT_EQ(waitChild(stuck, 10000), 0);
    bool served = false;
    for (const long long deadline = nowMs() + 10000; !served && nowMs() < deadline;) {
        served = roundTrip(11);
        if (!served) usleep(10000);
    }
    EXPECT_TRUE(served) << daemon.log().substr(0, 4000);
    EXPECT_EQ(bus.stop(), 0);
}

TEST(EvmdLimitsTest, MemoryIsGivenBackAfterAFloodDrains) {
    if (kSanitizedMemory) GTEST_SKIP() << "the sanitizer owns the daemon's memory";
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    ASSERT_TRUE(bus.start());
    Daemon& daemon = bus.daemon;
    const long before = daemon.statusKb("VmRSS");
    Child stuck = startIdleReaders(30);
    std::string line;
    ASSERT_TRUE(readLine(stuck.fromChild, &line, 10000));
    // About 100 messages of 4000 bytes in each of 30 queues: within every share.
    ASSERT_TRUE(openPublisher());
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_TRUE(publish((110 + i % 30) * 1000, i, 4000)) << i;
    // The daemon has them once it answers a request sent after them.
    ASSERT_TRUE(openPublisher());
    const long peak = daemon.statusKb("VmRSS");
    EXPECT_GT(peak - before, 8 * 1024) << before << " kB before, " << peak << " kB at the peak";

    writeLine(stuck.toChild, "stop");
    EXPECT_EQ(waitChild(stuck, 10000), 0);
    long after = peak;
    for (const long long deadline = nowMs() + 10000;
         after - before > 4 * 1024 && nowMs() < deadline; usleep(10000)) {
        after = daemon.statusKb("VmRSS");
    }
    EXPECT_LT(after - before, 4 * 1024)
        << before << " kB before, " << peak << " kB at the peak, " << after << " kB after";
    EXPECT_EQ(bus.stop(), 0);
}

TEST(EvmdLimitsTest, TheLimitOptionsTakeEffect) {
    PrivateBus bus;
    ASSERT_FALSE(bus.folder.empty());
    ASSERT_TRUE(bus.start(
        {"--max-connections=2", "--queue-messages", "4", "--hold-ms", "100", "--stall-ms", "300"}))
        << bus.daemon.log();
    Daemon& daemon = bus.daemon;
    // A read queue and the process connection: a third connection is refused.
    HANDLE queue = subscribedQueue(104);
    ASSERT_NE(queue, nullptr);
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    EXPECT_EQ(CreateMsgQueue(nullptr, &options), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_NE(daemon.log().find("2 connections already open"), std::string::npos);

    // The queue never reads: its publisher is held 100 ms at a time, then refused; the queue
    // is cut off once it has taken nothing for 300 ms.
    ASSERT_TRUE(openPublisher());
    unsigned refused = 0;
    const long long start = nowMs();
    for (uint32_t i = 0; i < 400 && daemon.log().find("cut off") == std::string::npos; ++i) {
        if (!publish(104000, i, 4000)) {
            ASSERT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
            ++refused;
        }
    }
    waitForLog(daemon, "cut off", 30000);
    const std::string log = daemon.log();
    EXPECT_GT(refused, 0u);
    EXPECT_NE(log.find("held process " + std::to_string(getpid()) + " for 10"), std::string::npos)
        << log;
    const size_t cut = log.find("cut off: ");
    ASSERT_NE(cut, std::string::npos) << log;
    EXPECT_NE(log.find("messages", cut), std::string::npos);
    EXPECT_LT(nowMs() - start, 30000);
    CloseMsgQueue(queue);
    EXPECT_EQ(bus.stop(), 0);
}

}  // namespace
