// evmd: routes the event manager's messages between the processes of one user over a Unix
// socket. Runs in the foreground, says on standard output when it is ready (and tells systemd
// through $NOTIFY_SOCKET), logs to standard error, and ends cleanly on SIGTERM and SIGINT.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "common/stopsignals.h"
#include "platform/evmdaemon.h"

namespace {

// sysexits.h
const int kExitOk = 0;
const int kExitUsage = 64;
const int kExitSoftware = 70;

platform::EventManagerDaemon* g_daemon = nullptr;

void onSignal(int) {
    if (g_daemon) g_daemon->requestStop();
}

void printUsage(FILE* out) {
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
            "Each read queue holds at most %u messages or %u bytes in the daemon. A publisher\n"
            "whose message finds a queue full is held (nothing more is read from it) up to\n"
            "%u ms for its reader; a reader that makes no room by then is cut off (its next\n"
            "read fails). Writers post without waiting for the daemon; a message it refuses\n"
            "is logged here.\n"
            "\n"
            "Exit status: 0 ended by SIGTERM or SIGINT, 64 bad usage, 69 another daemon answers\n"
            "on the socket, 70 internal failure, 74 the socket or its folder cannot be made,\n"
            "77 the folder belongs to another user or is open to others.\n",
            platform::defaultBusSocketPath().c_str(), platform::kMaxBusyPollUs,
            platform::kDefaultBusyPollUs, platform::kReadQueueQuotaMessages,
            platform::kReadQueueQuotaBytes, platform::kFlowControlHoldMs);
}

// A whole decimal number of microseconds up to the most the daemon takes.
bool parseBusyPoll(const std::string& text, unsigned* microseconds) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > platform::kMaxBusyPollUs) return false;
    *microseconds = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    unsigned busyPollUs = platform::kDefaultBusyPollUs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            return kExitOk;
        }
        if (argument == "--version") {
            printf("evmd %s\n", TOVREL_VERSION);
            return kExitOk;
        }
        const bool busyPollNext = argument == "--busy-poll-us" && i + 1 < argc;
        if (argument == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (argument.compare(0, 9, "--socket=") == 0) {
            socketPath = argument.substr(9);
        } else if (busyPollNext || argument.compare(0, 15, "--busy-poll-us=") == 0) {
            const std::string value = busyPollNext ? std::string(argv[++i]) : argument.substr(15);
            if (!parseBusyPoll(value, &busyPollUs)) {
                fprintf(stderr,
                        "evmd: --busy-poll-us takes a number of microseconds from 0 to %u, "
                        "not '%s'\n",
                        platform::kMaxBusyPollUs, value.c_str());
                printUsage(stderr);
                return kExitUsage;
            }
        } else {
            const char* problem = argument == "--socket"          ? "missing path after"
                                  : argument == "--busy-poll-us" ? "missing number after"
                                                                 : "unknown argument";
            fprintf(stderr, "evmd: %s '%s'\n", problem, argument.c_str());
            printUsage(stderr);
            return kExitUsage;
        }
    }
    if (socketPath.empty()) socketPath = platform::defaultBusSocketPath();

    platform::EventManagerDaemon daemon;
    daemon.setBusyPoll(busyPollUs);
    // Under systemd's socket activation the socket comes ready-made.
    const int handedOver = platform::serviceListenSocket();
    const platform::EventManagerDaemon::OpenResult opened =
        handedOver >= 0 ? daemon.adopt(handedOver) : daemon.open(socketPath);
    if (opened != platform::EventManagerDaemon::Opened) return static_cast<int>(opened);

    g_daemon = &daemon;
    hostutil::catchStopSignals(onSignal);

    printf("evmd: ready on %s\n", daemon.socketPath().c_str());
    fflush(stdout);
    platform::ServiceNotifier serviceManager;  // $NOTIFY_SOCKET: READY=1, STATUS=, WATCHDOG=1
    serviceManager.ready(daemon);

    const bool served = daemon.run();
    serviceManager.stopping();
    g_daemon = nullptr;
    fprintf(stderr, "evmd: stopped\n");
    return served ? kExitOk : kExitSoftware;
}
