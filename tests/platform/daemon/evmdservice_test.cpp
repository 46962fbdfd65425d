// evmd under a service manager: the listening socket handed over as systemd hands it (by
// Debian's systemd-socket-activate, and by the LISTEN_FDS protocol driven here), a round trip
// of a message through it, and the notifications on $NOTIFY_SOCKET: READY=1, STATUS= with the
// clients and queues, WATCHDOG=1 while it runs, STOPPING=1 at the end.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "support/busmessages.h"
#include "support/folders.h"
#include "support/lineio.h"

namespace {

using namespace evmdtest;

const int kTimeoutMs = 15000;
const char kSocketActivate[] = "/usr/bin/systemd-socket-activate";

struct sockaddr_un unixAddress(const std::string& path) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// In the child before exec: socket becomes descriptor 3, without close-on-exec, as a service
// manager hands it over. 0, or the errno value of the failure.
int handOver(int socket) {
    if (socket == 3) return fcntl(3, F_SETFD, 0) == 0 ? 0 : errno;
    return dup2(socket, 3) == 3 ? 0 : errno;
}

// A datagram socket bound at path, as a service manager's notification socket.
int bindNotifySocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const struct sockaddr_un address = unixAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// The next notification within the time, or "" when none came.
std::string nextNotification(int fd, int timeoutMs) {
    struct pollfd polled = {fd, POLLIN, 0};
    if (poll(&polled, 1, timeoutMs) != 1) return "";
    char text[256];
    const ssize_t length = recv(fd, text, sizeof text, 0);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// Reads notifications until one equals wanted; false when it did not come in time.
bool awaitNotification(int fd, const std::string& wanted, std::vector<std::string>* seen) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = nextNotification(fd, kTimeoutMs);
        if (text.empty()) return false;
        seen->push_back(text);
        if (text == wanted) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "[" + line + "] ";
    return text;
}

// A message of the class through the daemon and back: one read queue subscribed to it, one
// publish, one read.
void roundTrip(uint32_t eventId) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(EVMSubscribe(queue, eventId / 1000), 1) << GetLastError();
    ASSERT_EQ(EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Test"), 4096, 16), 1) << GetLastError();
    const std::vector<unsigned char> message = makeMessage(eventId, 42, 44);
    ASSERT_EQ(EVMWritePubQ(reinterpret_cast<const EVMMSG*>(message.data())), 1) << GetLastError();
    unsigned char buffer[4096];
    DWORD bytesRead = 0;
    DWORD flags = 0;
    ASSERT_TRUE(ReadMsgQueue(queue, buffer, sizeof buffer, &bytesRead, 10000, &flags))
        << GetLastError();
    ASSERT_EQ(bytesRead, 44u);
    EXPECT_EQ(memcmp(buffer, message.data(), 44), 0);
    EXPECT_EQ(EVMClosePubQ(), 1);
    EXPECT_TRUE(CloseMsgQueue(queue));
}

class EvmdServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        socketPath = folder + "/evm.sock";
        notify = bindNotifySocket(folder + "/notify");
        ASSERT_GE(notify, 0) << strerror(errno);
        platform::setBusSocketPath(socketPath);
        platform::resetBusConnection();
    }
    void TearDown() override {
        platform::resetBusConnection();
        platform::setBusSocketPath("");
        daemon.signal(SIGKILL);
        daemon.waitForExit(kTimeoutMs);
        if (notify >= 0) close(notify);
        removeTree(folder);
    }

    // The daemon's end after SIGTERM: its exit code, or -1.
    int stopDaemon() {
        daemon.signal(SIGTERM);
        return daemon.waitForExit(30000);
    }

    std::string folder;
    std::string socketPath;
    int notify = -1;
    hostutil::ChildProcess daemon;
};

TEST_F(EvmdServiceTest, ServesOnTheSocketThatSystemdSocketActivateHandsOver) {
    if (access(kSocketActivate, X_OK) != 0) GTEST_SKIP() << kSocketActivate << " missing";
    // It listens, and starts evmd at the first connection with the socket as descriptor 3.
    int errPipe[2];
    ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    hostutil::ChildOptions options(hostutil::ChildStream::discard,
                                   hostutil::ChildStream::descriptor);
    options.errFd = errPipe[1];
    const bool started =
        daemon.start({kSocketActivate, "--seqpacket", "--listen=" + socketPath,
                      "--setenv=NOTIFY_SOCKET=" + folder + "/notify", TOVREL_EVMD_PATH},
                     options);
    close(errPipe[1]);
    ASSERT_TRUE(started) << daemon.error();
    std::string line;
    bool listening = false;
    while (!listening && readLine(errPipe[0], &line, kTimeoutMs)) {
        listening = line.compare(0, 13, "Listening on ") == 0;
    }
    ASSERT_TRUE(listening) << line;

    roundTrip(107000);
    std::vector<std::string> seen;
    EXPECT_TRUE(awaitNotification(notify, "READY=1", &seen)) << joined(seen);
    EXPECT_EQ(stopDaemon(), 0);
    close(errPipe[0]);
}

TEST_F(EvmdServiceTest, TakesListenFdsAndReportsReadinessStatusAndWatchdog) {
    // The socket made and bound as systemd makes it, before the daemon starts.
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const struct sockaddr_un address = unixAddress(socketPath);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    hostutil::ChildOptions options(hostutil::ChildStream::capture);
    options.environment = {"LISTEN_FDS=1", "NOTIFY_SOCKET=" + folder + "/notify",
                           "WATCHDOG_USEC=200000"};
    options.pidVariable = "LISTEN_PID";
    options.beforeExec = [listener] { return handOver(listener); };
    const bool started = daemon.start({TOVREL_EVMD_PATH}, options);
    close(listener);
    ASSERT_TRUE(started) << daemon.error();
    ASSERT_TRUE(daemon.waitForLine("evmd: ready on ", kTimeoutMs));
    EXPECT_EQ(daemon.lines().front().text, "evmd: ready on " + socketPath);

    std::vector<std::string> seen;
    ASSERT_TRUE(awaitNotification(notify, "READY=1", &seen)) << joined(seen);
    EXPECT_EQ(nextNotification(notify, kTimeoutMs), "STATUS=0 clients, 0 queues");
    // The first WATCHDOG=1 comes with readiness; an idle daemon wakes for the next ones.
    for (int beat = 0; beat < 3; ++beat) {
        seen.clear();
        EXPECT_TRUE(awaitNotification(notify, "WATCHDOG=1", &seen)) << beat << joined(seen);
    }

    // One process connection and one read queue while the round trip runs; none after it.
    roundTrip(107000);
    seen.clear();
    EXPECT_TRUE(awaitNotification(notify, "STATUS=1 clients, 1 queues", &seen)) << joined(seen);
    platform::resetBusConnection();
    EXPECT_TRUE(awaitNotification(notify, "STATUS=0 clients, 0 queues", &seen)) << joined(seen);

    EXPECT_EQ(stopDaemon(), 0);
    seen.clear();
    EXPECT_TRUE(awaitNotification(notify, "STOPPING=1", &seen)) << joined(seen);
    // The socket file is the manager's: the daemon leaves it.
    struct stat state;
    EXPECT_EQ(lstat(socketPath.c_str(), &state), 0);
}

TEST_F(EvmdServiceTest, RefusesAHandedOverDescriptorThatIsNoListeningSocket) {
    // Descriptor 3 is a datagram socket: nothing to accept connections on.
    const int datagram = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(datagram, 0);
    hostutil::ChildOptions options = hostutil::capturedTogether();
    options.environment = {"LISTEN_FDS=1"};
    options.pidVariable = "LISTEN_PID";
    options.beforeExec = [datagram] { return handOver(datagram); };
    const bool started = daemon.start({TOVREL_EVMD_PATH}, options);
    close(datagram);
    ASSERT_TRUE(started) << daemon.error();
    EXPECT_EQ(daemon.waitForExit(30000), 74);
    ASSERT_FALSE(daemon.lines().empty());
    EXPECT_EQ(daemon.lines().front().text,
              "evmd: cannot serve on descriptor 3: not a listening Unix sequenced-packet socket");
}

}  // namespace
