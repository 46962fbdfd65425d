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
#include <unistd.h>

#include <string>

#include "common/busfolder.h"
#include "common/cli.h"
#include "common/stopsignals.h"
#include "platform/evmdaemon.h"

namespace {

// A signal handler receives no context of its own, so it finds the daemon here. Null whenever no
// daemon is there to be stopped.
platform::EventManagerDaemon* g_daemon = nullptr;

// Only passes the request on; the shutdown itself happens in main once run() returns.
void onSignal(int) {
    if (g_daemon) g_daemon->requestStop();
}

void printHelp(FILE* out) {
    fprintf(
        out,
        "Usage: evmd [--socket PATH] [LIMIT OPTIONS]\n"
        "Routes the event manager's messages between the processes of this user.\n"
        "\n"
        "Options:\n"
        "  --socket PATH         listen on PATH (default: %s)\n"
        "  --bus PATH            the same: the bus socket, as the other programs name it\n"
        "  -h, --help            show this text and end\n"
        "  --version             show the version and end\n"
        "\n"
        "Limits:\n"
        "  --queue-messages N    a read queue holds at most N messages waiting in the daemon\n"
        "                        (fewer if it was opened for fewer; 1 to %u, default %u)\n"
        "  --queue-bytes N       ... and at most N bytes (4096 to %u, default %u); a message\n"
        "                        longer than the queue's maximum message size is refused\n"
        "                        for that queue\n"
        "                        Publisher share: what waits in a queue is charged to its\n"
        "                        publisher, at most half of what the other publishers leave\n"
        "                        free, never less than %u messages and %u bytes\n"
        "  --hold-ms N           a publisher over its share is held (nothing more is read\n"
        "                        from it) up to N ms; then its messages there are refused\n"
        "                        until its share has room, and once in such a run its next\n"
        "                        write fails (not enough quota) (1 to %u, default %u)\n"
        "  --stall-ms N          a reader that takes nothing for N ms while messages wait\n"
        "                        for it is cut off, its next read fails (%u to %u, default %u)\n"
        "  --max-connections N   at most N connections at once (1 to %u, default %u), %u per\n"
        "                        process; a further client, and any while no file descriptor\n"
        "                        is left, is refused at once; the soft limit of open files is\n"
        "                        raised to the hard limit at start\n"
        "  --log-buffer-bytes N  log lines wait in a buffer of N bytes for standard error\n"
        "                        (%u to %u, default %u bytes), which is never\n"
        "                        waited for (lines that find it full are counted)\n"
        "                        Log: one process causes at most %u lines of one kind in\n"
        "                        %u s, however often it reconnects, and all processes\n"
        "                        together at most %u; then one line per process says\n"
        "                        how many more there were\n"
        "\n"
        "Signals: SIGTERM, SIGINT and SIGHUP end it; its socket is removed.\n"
        "\n"
        "Socket activation: a listening socket handed over by a service manager\n"
        "(LISTEN_PID, LISTEN_FDS) is served instead of --socket; a LISTEN_FDS that is no\n"
        "number or goes beyond the open files limit is refused (exit 64).\n"
        "\n"
        "Exit status:\n"
        "  0    ended by a signal\n"
        "  64   bad usage\n"
        "  69   another daemon answers on the socket\n"
        "  70   internal failure\n"
        "  74   the socket or its folder cannot be made\n"
        "  77   the folder belongs to another user or is open to others\n",
        cli::kDefaultBusSocketText, platform::kMaxQueueMessages, platform::kReadQueueQuotaMessages,
        platform::kMaxQueueBytes, platform::kReadQueueQuotaBytes, platform::kPublisherFloorMessages,
        platform::kPublisherFloorBytes, platform::kMaxHoldMs, platform::kFlowControlHoldMs,
        platform::kMinStallMs, platform::kMaxStallMs, platform::kReaderStallMs,
        platform::kMaxConnections, platform::kMaxConnections, platform::kMaxConnectionsPerProcess,
        platform::kMinLogBufferBytes, platform::kMaxLogBufferBytes, platform::kLogBufferBytes,
        platform::kLogLinesPerInterval, platform::kLogIntervalMs / 1000,
        platform::kLogLinesAllProcesses);
}

// The usage and number errors of the cli functions take the program's name from here, and --help
// its text.
const cli::Program kProgram = {"evmd", printHelp};

// --busy-poll-us is no longer used (the daemon sleeps until a socket is ready); it is still
// taken, within its old range, so that an older service's command line starts the daemon.
const unsigned kOldBusyPollMaxUs = 10000;

// Every connection is a descriptor: the documented number of them needs more than the usual
// soft limit of 1024.
void raiseOpenFileLimit() {
    struct rlimit limit;
    // Nothing is done when the soft limit already equals the hard one. A failure here or in
    // setrlimit is not fatal: the daemon starts with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The exit status that says why the daemon could not listen.
int openFailureStatus(platform::EventManagerDaemon::OpenResult result) {
    switch (result) {
    case platform::EventManagerDaemon::Opened: return cli::kExitOk;
    case platform::EventManagerDaemon::BadPath: return cli::kExitUsage;
    case platform::EventManagerDaemon::Unavailable: return cli::kExitUnavailable;
    case platform::EventManagerDaemon::IoError: return cli::kExitIoError;
    case platform::EventManagerDaemon::Unsafe: return cli::kExitNoPermission;
    }
    return cli::kExitSoftware;
}

}  // namespace

int main(int argc, char** argv) {
    enum {
        kSocket,
        kBus,
        kBusyPoll,
        kQueueMessages,
        kQueueBytes,
        kHold,
        kStall,
        kConnections,
        kLogBuffer,
    };
    std::string socketPath;
    bool oldBusyPoll = false;
    platform::EventManagerDaemon::Limits limits;
    auto number = [](const char* option, const char* value, unsigned low, unsigned high) {
        return static_cast<unsigned>(cli::numberOption(kProgram, option, value, low, high));
    };
    const int operands = cli::parseOptions(
        kProgram, argc, argv,
        {{"socket", 0, true, kSocket},
         {"bus", 0, true, kBus},
         {"busy-poll-us", 0, true, kBusyPoll},
         {"queue-messages", 0, true, kQueueMessages},
         {"queue-bytes", 0, true, kQueueBytes},
         {"hold-ms", 0, true, kHold},
         {"stall-ms", 0, true, kStall},
         {"max-connections", 0, true, kConnections},
         {"log-buffer-bytes", 0, true, kLogBuffer}},
        [&](int id, const char* value) {
            switch (id) {
            case kSocket: socketPath = cli::pathOption(kProgram, "--socket", value); break;
            case kBus: socketPath = cli::pathOption(kProgram, "--bus", value); break;
            case kBusyPoll:
                number("--busy-poll-us", value, 0, kOldBusyPollMaxUs);
                oldBusyPoll = true;
                break;
            case kQueueMessages:
                limits.queueMessages =
                    number("--queue-messages", value, 1, platform::kMaxQueueMessages);
                break;
            case kQueueBytes:
                limits.queueBytes = number("--queue-bytes", value, 4096, platform::kMaxQueueBytes);
                break;
            case kHold: limits.holdMs = number("--hold-ms", value, 1, platform::kMaxHoldMs); break;
            case kStall:
                limits.stallMs =
                    number("--stall-ms", value, platform::kMinStallMs, platform::kMaxStallMs);
                break;
            case kConnections:
                limits.maxConnections =
                    number("--max-connections", value, 1, platform::kMaxConnections);
                break;
            case kLogBuffer:
                limits.logBufferBytes =
                    number("--log-buffer-bytes", value, platform::kMinLogBufferBytes,
                           platform::kMaxLogBufferBytes);
                break;
            }
            return true;
        });
    cli::noOperands(kProgram, argc, argv, operands);
    const bool defaultSocket = socketPath.empty();
    if (defaultSocket) socketPath = platform::defaultBusSocketPath();
    if (oldBusyPoll) {
        fprintf(stderr,
                "evmd: --busy-poll-us is deprecated and has no effect: the daemon sleeps "
                "until a client is ready\n");
    }

    raiseOpenFileLimit();
    platform::EventManagerDaemon daemon;
    daemon.setLimits(limits);
    // Under systemd's socket activation the socket comes ready-made.
    std::string refusal;
    const int handedOver = platform::serviceListenSocket(&refusal);
    if (handedOver == platform::kListenRefused)
        cli::fail(kProgram, cli::kExitUsage, "%s", refusal.c_str());
    // A default folder that cannot be used is said with the way to another, before the daemon's
    // own check (which would only refuse it).
    if (handedOver < 0 && defaultSocket) {
        const std::string refused = hostutil::defaultBusFolderRefusal(socketPath, "--socket");
        if (!refused.empty()) cli::fail(kProgram, cli::kExitNoPermission, "%s", refused.c_str());
    }
    const platform::EventManagerDaemon::OpenResult opened =
        handedOver >= 0 ? daemon.adopt(handedOver) : daemon.open(socketPath);
    if (opened != platform::EventManagerDaemon::Opened) return openFailureStatus(opened);

    g_daemon = &daemon;
    hostutil::catchStopSignals(onSignal);
    // The log is standard error, which the daemon cannot reopen: a hang-up ends it as SIGTERM
    // does, and never leaves its socket behind.
    struct sigaction hangUp;
    memset(&hangUp, 0, sizeof hangUp);
    hangUp.sa_handler = onSignal;
    sigemptyset(&hangUp.sa_mask);
    sigaction(SIGHUP, &hangUp, nullptr);

    printf("evmd: ready on %s\n", daemon.socketPath().c_str());
    fflush(stdout);
    platform::ServiceNotifier serviceManager;  // $NOTIFY_SOCKET: READY=1, STATUS=, WATCHDOG=1
    serviceManager.ready(daemon);

    const bool served = daemon.run();
    serviceManager.stopping();
    g_daemon = nullptr;
    fprintf(stderr, "evmd: stopped\n");
    return served ? cli::kExitOk : cli::kExitSoftware;
}
