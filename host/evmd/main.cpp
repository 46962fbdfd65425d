// evmd: routes the event manager's messages between the processes of one user over a Unix
// socket. Runs in the foreground, says on standard output when it is ready (and tells systemd
// through $NOTIFY_SOCKET), logs to standard error, and ends cleanly on SIGTERM, SIGINT and
// SIGHUP, removing its socket.
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "common/cli.h"
#include "common/stopsignals.h"
#include "platform/host_evm.h"

namespace {

platform::EventManagerDaemon* g_daemon = nullptr;

void onSignal(int) {
    if (g_daemon) g_daemon->requestStop();
}

void printHelp(FILE* out) {
    fprintf(out,
            "Usage: evmd [--socket PATH] [--busy-poll-us N]\n"
            "Routes the event manager's messages between the processes of this user.\n"
            "\n"
            "  --socket PATH     listen on PATH (default: %s)\n"
            "  --busy-poll-us N  after routing, poll on without sleeping for N microseconds, so\n"
            "                    that an answer coming within them is routed without waking\n"
            "                    the daemon (0 to %u; default %u; 0 turns it off; never where\n"
            "                    only one CPU is usable)\n"
            "  --help            show this text and end\n"
            "  --version         show the version and end\n"
            "\n"
            "Limits (built in):\n"
            "  read queue        %u messages (fewer if opened for fewer) or %u bytes waiting in\n"
            "                    the daemon; a message longer than the queue's maximum message\n"
            "                    size is refused for that queue\n"
            "  publisher share   what waits in a queue is charged to its publisher: at most half\n"
            "                    of what the other publishers leave free, never less than %u\n"
            "                    messages and %u bytes\n"
            "  hold              a publisher over its share is held (nothing more is read from\n"
            "                    it) up to %u ms; then its messages there are refused until its\n"
            "                    share has room, and its next write fails (not enough quota)\n"
            "  stall             a reader that takes nothing for %u ms while messages wait for\n"
            "                    it is cut off (its next read fails)\n"
            "  connections       %u at once, %u per process; a further client, and any while no\n"
            "                    file descriptor is left, is refused at once; the soft limit of\n"
            "                    open files is raised to the hard limit at start\n"
            "  log               lines wait in a buffer of %u bytes for standard error, which is\n"
            "                    never waited for (lines that find it full are counted); one\n"
            "                    client causes at most %u lines of one kind in %u s, then one\n"
            "                    line with how many more\n"
            "\n"
            "Signals: SIGTERM, SIGINT and SIGHUP end it; its socket is removed.\n"
            "\n"
            "Exit status: 0 ended by a signal, 64 bad usage, 69 another daemon answers on the\n"
            "socket, 70 internal failure, 74 the socket or its folder cannot be made, 77 the\n"
            "folder belongs to another user or is open to others.\n",
            platform::defaultBusSocketPath().c_str(), platform::kMaxBusyPollUs,
            platform::kDefaultBusyPollUs, platform::kReadQueueQuotaMessages,
            platform::kReadQueueQuotaBytes, platform::kPublisherFloorMessages,
            platform::kPublisherFloorBytes, platform::kFlowControlHoldMs,
            platform::kReaderStallMs, platform::kMaxConnections,
            platform::kMaxConnectionsPerProcess, platform::kLogBufferBytes,
            platform::kLogLinesPerInterval, platform::kLogIntervalMs / 1000);
}

const cli::Program kProgram = {"evmd", printHelp};

// READY=1 to the service manager, when one asked for it.
void notifyReady() {
    const char* socketPath = getenv("NOTIFY_SOCKET");
    if (!socketPath || !socketPath[0]) return;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = strlen(socketPath);
    if (length >= sizeof address.sun_path) return;
    memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    static const char kReady[] = "READY=1";
    sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length));
    close(fd);
}

// Every connection is a descriptor: the documented number of them needs more than the usual
// soft limit of 1024.
void raiseOpenFileLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    enum { kSocket, kBusyPoll };
    std::string socketPath;
    unsigned busyPollUs = platform::kDefaultBusyPollUs;
    const int operands = cli::parseOptions(
        kProgram, argc, argv,
        {{"socket", 0, true, kSocket}, {"busy-poll-us", 0, true, kBusyPoll}},
        [&](int id, const char* value) {
            if (id == kSocket) socketPath = cli::pathOption(kProgram, "--socket", value);
            if (id == kBusyPoll) {
                busyPollUs = static_cast<unsigned>(
                    cli::numberOption(kProgram, "--busy-poll-us", value, 0, platform::kMaxBusyPollUs));
            }
            return true;
        });
    cli::noOperands(kProgram, argc, argv, operands);
    if (socketPath.empty()) socketPath = platform::defaultBusSocketPath();

    raiseOpenFileLimit();
    platform::EventManagerDaemon daemon;
    daemon.setBusyPoll(busyPollUs);
    const platform::EventManagerDaemon::OpenResult opened = daemon.open(socketPath);
    if (opened != platform::EventManagerDaemon::Opened) return static_cast<int>(opened);

    g_daemon = &daemon;
    hostutil::catchStopSignals(onSignal);
    // The log is standard error, which the daemon cannot reopen: a hang-up ends it as SIGTERM
    // does, and never leaves its socket behind.
    struct sigaction hangUp;
    memset(&hangUp, 0, sizeof hangUp);
    hangUp.sa_handler = onSignal;
    sigemptyset(&hangUp.sa_mask);
    sigaction(SIGHUP, &hangUp, nullptr);

    printf("evmd: ready on %s\n", socketPath.c_str());
    fflush(stdout);
    notifyReady();

    const bool served = daemon.run();
    g_daemon = nullptr;
    fprintf(stderr, "evmd: stopped\n");
    return served ? cli::kExitOk : cli::kExitSoftware;
}
