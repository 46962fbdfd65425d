// What a read from a read queue costs its process in system calls, counted by tracing a reading
// child: one when the message is there already, at most two when the read has to wait for it
// (one receive that waits, and once the setting of its time limit).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/evm.h"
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

// The scheduler's state letter of a process ('S' while it waits in a call), or 0.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

// Waits until the process waits in a call (it is blocked, not stopped by its tracer).
bool waitsInACall(pid_t pid) {
    for (const long long deadline = nowMs() + 10000; nowMs() < deadline; usleep(200)) {
        if (stateOf(pid) == 'S') return true;
    }
    return false;
}

// One byte within the time (the test's side).
bool readByteFrom(int fd, char* byte, int timeoutMs) {
    struct pollfd ready = {fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1 && read(fd, byte, 1) == 1;
}

// The reader's side: one call each, so that the count knows them.
bool takeByte(int fd) {
    char byte;
    return read(fd, &byte, 1) == 1;
}
void giveByte(int fd, char byte) {
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
}

struct ReadCase {
    const char* name;
    DWORD timeoutMs;
    bool alreadyThere;  // all messages wait in the queue before the reads
    long maxCalls;      // for kMessages reads
};

const int kMessages = 100;

TEST(EvmQueueReadTest, AReadTakesOneSystemCallAndAtMostTwoWhenItWaits) {
    const ReadCase cases[] = {
        {"waits, no time limit", INFINITE, false, 2 * kMessages},
        {"waits, a time limit", 10000, false, 2 * kMessages},
        {"already there, no time limit", INFINITE, true, kMessages},
        {"already there, a time limit", 10000, true, kMessages + 1},
    };
    const std::string folder = makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    Daemon daemon;
    ASSERT_TRUE(daemon.start(folder + "/evm.sock")) << daemon.log();
    platform::setBusSocketPath(daemon.socketPath());
    platform::resetBusConnection();
    ASSERT_TRUE(openPublisher());
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader reports on its pipe: once per message when it waits for each, once for
        // all of them otherwise; after its last report it waits for the word to end.
        Child reader = spawn([&c](int in, int out) {
            MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, 4096, TRUE};
            HANDLE queue = CreateMsgQueue(nullptr, &options);
            if (!queue || EVMSubscribe(queue, 107) != 1) return 1;
            giveByte(out, 'r');
            if (!takeByte(in)) return 2;
            unsigned char buffer[4096];
            for (int i = 0; i < kMessages; ++i) {
                DWORD length = 0;
                DWORD flags = 0;
                if (!ReadMsgQueue(queue, buffer, sizeof buffer, &length, c.timeoutMs, &flags) ||
                    length != 44 || sequenceOf(buffer) != static_cast<uint32_t>(i))
                    return 3;
                if (!c.alreadyThere) giveByte(out, 'm');
            }
            if (c.alreadyThere) giveByte(out, 'm');
            takeByte(in);
            return 0;
        });
        char word;
        ASSERT_TRUE(readByteFrom(reader.fromChild, &word, 10000));
        SystemCallTrace trace;
        if (!trace.attach(reader.pid)) {
            kill(reader.pid, SIGKILL);
            waitChild(reader, 10000);
            GTEST_SKIP() << "this process may not trace its children here";
        }
        if (c.alreadyThere) {
            for (int i = 0; i < kMessages; ++i)
                ASSERT_TRUE(publish(107000, static_cast<uint32_t>(i)));
            // Every message handed to the reader's queue before it starts reading.
            ASSERT_TRUE(busSettled(daemon.socketPath()));
            platform::setBusSocketPath(daemon.socketPath());
        }
        trace.countEveryCall(true);
        giveByte(reader.toChild, 'g');
        for (int i = 0; i < kMessages; ++i) {
            if (!c.alreadyThere) {
                // Published only once the reader waits for it.
                ASSERT_TRUE(waitsInACall(reader.pid));
                ASSERT_TRUE(publish(107000, static_cast<uint32_t>(i)));
            }
            if (!c.alreadyThere || i == kMessages - 1) {
                ASSERT_TRUE(readByteFrom(reader.fromChild, &word, 10000));
            }
        }
        ASSERT_TRUE(waitsInACall(reader.pid));  // in its read of the word to end
        // Not the reads': the reader's own reads and writes on its pipes.
        const long calls = trace.calls() - trace.callsOf(SYS_read) - trace.callsOf(SYS_write);
        const std::string counted = trace.callsByNumber();
        trace.detach();
        EXPECT_LE(calls, c.maxCalls) << "system calls for " << kMessages << " reads: " << counted;
        giveByte(reader.toChild, 'e');
        EXPECT_EQ(waitChild(reader, 10000), 0);
    }
    EXPECT_EQ(EVMClosePubQ(), 1);
    platform::resetBusConnection();
    platform::setBusSocketPath("");
    EXPECT_EQ(daemon.stop(SIGTERM), 0);
    removeTree(folder);
}

}  // namespace
