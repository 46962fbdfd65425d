// The daemon's log against clients that cause refusals without end, through the real evmd
// program. A process's budgets outlive its connections: one that reconnects as fast as it can,
// each time sending requests the daemon refuses, leaves a small log with the number of lines held
// back, while the library's flow on the same daemon goes through. All processes together are
// bounded too, and every process's held-back lines are told under its number.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/evmprotocol.h"
#include "platform/host_evm.h"
#include "platform/types.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

using namespace evmdtest;
using platform::detail::EvmReply;
using platform::detail::EvmRequestHead;

const long long kAttackMs = 5000;
const uint32_t kUnknownOp = 0x7FFF;
const size_t kLogBound = 100 * 1024;

// The kinds of line that the refusals below cause, as the summary lines name them.
const char kRefusedRequests[] = "refused requests";
const char kRefusedMessages[] = "refused messages";
const char kClosedConnections[] = "closed connections";

int connectTo(const std::string& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a frame and takes the daemon's reply; true when it is a refusal of op with error.
bool refused(int fd, const void* frame, size_t length, uint32_t op, uint32_t error) {
    EvmReply reply;
    return send(fd, frame, length, 0) == static_cast<ssize_t>(length) &&
           recv(fd, &reply, sizeof reply, 0) == static_cast<ssize_t>(sizeof reply) &&
           reply.op == op && reply.result == 0 && reply.error == error;
}

// One connection with three refusals: an unknown request, a message without a publisher queue,
// and a frame too short for a request, after which the daemon closes the connection. Each
// causes one line, and the close a fourth. False when the daemon answered otherwise.
bool refusedRound(const std::string& socketPath) {
    const int fd = connectTo(socketPath);
    if (fd < 0) return false;
    const EvmRequestHead unknown = {kUnknownOp, 0, 0};
    struct {
        EvmRequestHead head;
        uint32_t message[4];
    } publish = {{platform::detail::kEvmOpPublish, 0, 0}, {104000, 0, 4, 0}};
    char end = 0;
    const bool ok = refused(fd, &unknown, sizeof unknown, kUnknownOp, ERROR_NOT_SUPPORTED) &&
                    refused(fd, &publish, sizeof publish, platform::detail::kEvmOpPublish,
                            ERROR_INVALID_HANDLE) &&
                    send(fd, "abc", 3, 0) == 3 && recv(fd, &end, 1, 0) == 0;
    close(fd);
    return ok;
}

// A process that runs refused rounds, each on a new connection: for durationMs as fast as it
// can, or a fixed number of them (rounds > 0). It says "started" at once and, at its end, how
// many rounds it made; a round the daemon answered otherwise ends it with 2.
Child startRefuser(const std::string& socketPath, long long durationMs, unsigned rounds) {
    return spawn([socketPath, durationMs, rounds](int, int out) {
        writeLine(out, "started");
        const long long end = nowMs() + durationMs;
        unsigned long made = 0;
        while (rounds ? made < rounds : nowMs() < end) {
            if (!refusedRound(socketPath)) return 2;
            ++made;
        }
        writeLine(out, std::to_string(made));
        return 0;
    });
}

// What the log says of one process: its lines of each kind, and the numbers its summary lines
// ("evmd: process P: N more lines of KIND in 10 s") give for each kind.
struct ProcessLines {
    std::map<std::string, unsigned long> written;
    std::map<std::string, unsigned long> heldBack;
    unsigned summaries = 0;
};

ProcessLines linesOf(const std::string& log, pid_t pid) {
    const std::string p = std::to_string(pid);
    const std::string summary = "evmd: process " + p + ": ";
    const std::string suffix = " in " + std::to_string(platform::kLogIntervalMs / 1000) + " s";
    const struct {
        std::string text;
        const char* kind;
    } kinds[] = {
        {"process " + p + " sent an unknown request " + std::to_string(kUnknownOp),
         kRefusedRequests},
        {" of process " + p + " sent a frame of 3 bytes, too short for a request",
         kRefusedRequests},
        {"refused a message of process " + p + ": it has no publisher queue", kRefusedMessages},
        {" of process " + p + " closed", kClosedConnections},
    };
    ProcessLines lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, summary.size(), summary) == 0) {
            const std::string rest = line.substr(summary.size());
            const size_t of = rest.find(" more lines of ");
            unsigned long count = 0;
            if (of != std::string::npos && rest.size() > suffix.size() &&
                rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                sscanf(rest.c_str(), "%lu", &count) == 1) {
                const size_t kindAt = of + strlen(" more lines of ");
                lines.heldBack[rest.substr(kindAt, rest.size() - suffix.size() - kindAt)] += count;
                ++lines.summaries;
            }
            continue;
        }
        for (const auto& k : kinds) {
            if (line.find(k.text) != std::string::npos) {
                ++lines.written[k.kind];
                break;
            }
        }
    }
    return lines;
}

std::string report(const std::string& log) {
    return "--- evmd (" + std::to_string(log.size()) + " bytes)\n" + log.substr(0, 6000);
}

TEST(EvmdLogBoundTest, AClientThatReconnectsAsFastAsItCanDoesNotFloodTheLogNorStopTheFlow) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    Daemon daemon;
    ASSERT_TRUE(daemon.start(unit.socket())) << daemon.log();

    Child attacker = startRefuser(unit.socket(), kAttackMs, 0);
    std::string line;
    ASSERT_TRUE(readLine(attacker.fromChild, &line, 10000));
    const pid_t attackerPid = attacker.pid;

    installflow::Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", unit.socket(), "--once"}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));
    installflow::Program installer;
    ASSERT_TRUE(
        installer.start({TOVREL_TOVREL_INSTALL_PATH, "--bus", unit.socket(), "--no-peer", "--root",
                         unit.root(), "--language", "ENU", "--audio", "null", "--quiet"}));
    // The flow runs while the attack does: the attacker has not ended yet.
    struct pollfd attackEnd = {attacker.fromChild, POLLIN, 0};
    const bool attackStillRuns = poll(&attackEnd, 1, 0) == 0;
    const int installed = installer.wait(60000);

    ASSERT_TRUE(readLine(attacker.fromChild, &line, static_cast<int>(kAttackMs) + 30000));
    EXPECT_EQ(waitChild(attacker, 10000), 0);
    const unsigned long rounds = std::stoul(line);

    std::string flow = "--- tovrel-install\n";
    for (const std::string& text : installer.out()) flow += text + "\n";
    flow += report(daemon.log());
    EXPECT_TRUE(attackStillRuns) << flow;
    EXPECT_EQ(installed, 0) << flow;
    const std::vector<std::string> out = installer.out();
    EXPECT_NE(std::find(out.begin(), out.end(), "  VR bus:   granted (result 76247)"), out.end())
        << flow;
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& text) {
                                return text.find("  prompt ") == 0 &&
                                       text.find("played on the null sink") != std::string::npos;
                            }),
              2)
        << flow;
    EXPECT_NE(std::find(out.begin(), out.end(), "  release:  sent"), out.end()) << flow;
    EXPECT_TRUE(peer.waitForLine("imsim: VR bus released by 4.1", 10000)) << flow;
    EXPECT_EQ(peer.wait(10000), 0);

    // The running daemon tells what it held back once the attacker's interval is over...
    const std::string heldBack = "evmd: process " + std::to_string(attackerPid) + ": ";
    EXPECT_TRUE(waitForLog(daemon, heldBack, static_cast<int>(platform::kLogIntervalMs) + 30000))
        << report(daemon.log());
    EXPECT_EQ(daemon.stop(SIGTERM), 0);

    // ... and every line the attacker caused is in the log or in a count.
    const std::string log = daemon.log();
    EXPECT_LT(log.size(), kLogBound) << report(log);
    ProcessLines lines = linesOf(log, attackerPid);
    EXPECT_GE(lines.summaries, 1u) << report(log);
    const struct {
        const char* kind;
        unsigned long caused;
    } expected[] = {
        {kRefusedRequests, 2 * rounds},
        {kRefusedMessages, rounds},
        {kClosedConnections, rounds},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.kind);
        EXPECT_LE(lines.written[e.kind], platform::kLogLinesPerInterval) << report(log);
        EXPECT_EQ(lines.written[e.kind] + lines.heldBack[e.kind], e.caused) << report(log);
    }
    // Reconnecting is what the attacker did most: far more rounds than one budget takes.
    EXPECT_GT(rounds, 10u * platform::kLogLinesPerInterval);
    printf(
        "[ measured ] %lu reconnections in %lld ms; log %zu bytes; held back: %lu refused "
        "requests, %lu refused messages, %lu closed connections\n",
        rounds, kAttackMs, log.size(), lines.heldBack[kRefusedRequests],
        lines.heldBack[kRefusedMessages], lines.heldBack[kClosedConnections]);
}

TEST(EvmdLogBoundTest, AllProcessesTogetherAreBoundedAndEachIsToldByItsNumber) {
    const std::string folder = makePrivateFolder();
    ASSERT_FALSE(folder.empty());
    Daemon daemon;
    ASSERT_TRUE(daemon.start(folder + "/evm.sock")) << daemon.log();

    // More processes than the common budget has room for at a process's own budget each, every
    // one over its own budget.
    const unsigned kProcesses =
        platform::kLogLinesAllProcesses / platform::kLogLinesPerInterval + 3;
    const unsigned kRounds = platform::kLogLinesPerInterval + 2;
    std::vector<Child> refusers;
    for (unsigned i = 0; i < kProcesses; ++i) {
        refusers.push_back(startRefuser(daemon.socketPath(), 0, kRounds));
    }
    std::vector<pid_t> pids;
    for (Child& refuser : refusers) {
        std::string line;
        EXPECT_TRUE(readLine(refuser.fromChild, &line, 30000));  // started
        EXPECT_TRUE(readLine(refuser.fromChild, &line, 60000));  // its rounds
        EXPECT_EQ(line, std::to_string(kRounds));
        pids.push_back(refuser.pid);
        EXPECT_EQ(waitChild(refuser, 10000), 0);
    }
    // Stopping tells what is still held back, without waiting for the intervals.
    EXPECT_EQ(daemon.stop(SIGTERM), 0);
    const std::string log = daemon.log();
    unsigned long written = 0;
    for (pid_t pid : pids) {
        SCOPED_TRACE(pid);
        ProcessLines lines = linesOf(log, pid);
        EXPECT_EQ(lines.written[kRefusedRequests] + lines.heldBack[kRefusedRequests], 2u * kRounds)
            << report(log);
        EXPECT_EQ(lines.written[kRefusedMessages] + lines.heldBack[kRefusedMessages], kRounds)
            << report(log);
        EXPECT_GE(lines.summaries, 1u) << report(log);
        written += lines.written[kRefusedMessages];
    }
    EXPECT_LE(written, platform::kLogLinesAllProcesses) << report(log);
    removeTree(folder);
}

TEST(EvmdLogBoundTest, TheLogBufferOptionTakesItsRange) {
    const struct {
        const char* value;
        const char* error;
    } bad[] = {
        {"1023", "evmd: --log-buffer-bytes: '1023' is out of range (1024 to 16777216)\n"},
        {"16777217", "evmd: --log-buffer-bytes: '16777217' is out of range (1024 to 16777216)\n"},
        {"4k", "evmd: --log-buffer-bytes: '4k' is not a number\n"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.value);
        const ProgramRun run =
            runProgram({TOVREL_EVMD_PATH, "--log-buffer-bytes", c.value}, {}, 15000);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, std::string(c.error) + "Try 'evmd --help'.\n");
    }
    const ProgramRun help = runProgram({TOVREL_EVMD_PATH, "--help"}, {}, 15000);
    EXPECT_NE(help.out.find("(1024 to 16777216, default 65536 bytes)"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("however often it reconnects"), std::string::npos) << help.out;
}

}  // namespace
