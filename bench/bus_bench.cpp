// bus_bench: what a 44-byte message costs on evmd, set beside the floors (a direct socket pair
// and a bare relay process, the least any broker does) and the buses a user would pick instead
// (D-Bus through dbus-daemon, ZeroMQ over ipc), one writer here and one reader in a second
// process each time.
//
// All of them run in the same rounds, in an order shuffled anew every round: in each one, every
// transport makes its round trips (each one timed) and a one-way batch of 10,000 messages, and
// each figure is divided by the same round's figure of its peer, so that both see the same state
// of a shared machine; the median of those ratios over the rounds counts. The brokers' CPU time
// is read around each transport's turns and summed over all rounds; their system calls per
// message are counted at the end over 1,000 round trips each (syscallcount.h).
//
// usage: bus_bench [--rounds=N] [--round_trips=N] [--quick]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "benchreport.h"
#include "buspeer.h"
#include "stats.h"
#include "syscallcount.h"

namespace {

using busbench::Transport;

double nowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The CPU time of a process in milliseconds, user and system, as the kernel counts it for its
// scheduling: se.sum_exec_runtime of /proc/PID/sched (of its main thread: each broker here has
// only that one), where the kernel has it; otherwise utime and stime of /proc/PID/stat, the
// same time in clock ticks. -1 when unknown.
double cpuMs(pid_t pid) {
    if (pid <= 0) return -1;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/sched", static_cast<int>(pid));
    if (FILE* file = fopen(path, "r")) {
        char line[256];
        double ms = -1;
        while (fgets(line, sizeof line, file)) {
            if (strncmp(line, "se.sum_exec_runtime", 19) != 0) continue;
            const char* colon = strchr(line, ':');
            if (colon) ms = atof(colon + 1);
            break;
        }
        fclose(file);
        if (ms > 0) return ms;
    }
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = fopen(path, "r");
    if (!file) return -1;
    char text[1024];
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    const char* end = strrchr(text, ')');  // the command may hold spaces
    if (!end) return -1;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // After the command: state (3), then fields 4 to 13, utime (14), stime (15).
    if (sscanf(end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
        2)
        return -1;
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Measured {
    std::unique_ptr<Transport> transport;
    bool running = false;
    std::vector<double> p50, p99, oneWayNs;  // per round; one-way: per message
    double roundTripCpuMs = 0, roundTripMessages = 0;
    double oneWayCpuMs = 0, oneWayMessages = 0;
    busbench::SystemCallCount count;
};

bool measureRound(Measured& m, int roundTrips) {
    Transport& t = *m.transport;
    if (!t.activate()) return false;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(roundTrips));
    const double cpuBefore = cpuMs(t.brokerPid());
    for (int i = 0; i < roundTrips; ++i) {
        const double start = nowNs();
        if (!t.roundTrip()) return false;
        times.push_back(nowNs() - start);
    }
    const double cpuAfter = cpuMs(t.brokerPid());
    m.roundTripCpuMs += cpuAfter - cpuBefore;
    m.roundTripMessages += 2.0 * roundTrips;
    m.p50.push_back(bench::median(times));
    m.p99.push_back(bench::percentile(times, 0.99));
    if (!t.hasOneWay()) return true;
    const double oneWayCpuBefore = cpuMs(t.brokerPid());
    const double start = nowNs();
    if (!t.oneWayBatch()) return false;
    m.oneWayNs.push_back((nowNs() - start) / busbench::kBatch);
    m.oneWayCpuMs += cpuMs(t.brokerPid()) - oneWayCpuBefore;
    m.oneWayMessages += busbench::kBatch;
    return true;
}

// The median over the rounds of ours / peer, and its 10th and 90th percentiles.
struct Ratio {
    bool known = false;
    double median = 0, low = 0, high = 0;
};

Ratio roundRatio(const std::vector<double>& ours, const std::vector<double>& peer) {
    Ratio ratio;
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) {
        if (peer[i] > 0) ratios.push_back(ours[i] / peer[i]);
    }
    if (ratios.empty()) return ratio;
    ratio.known = true;
    ratio.median = bench::median(ratios);
    ratio.low = bench::percentile(ratios, 0.1);
    ratio.high = bench::percentile(ratios, 0.9);
    return ratio;
}

class Table {
public:
    explicit Table(int rounds) : m_rounds(rounds) {}

    // A row of per-round figures (times in ns); maxRatio <= 0: for information, no target.
    void perRound(const std::string& what, const Measured& ours, const Measured& peer,
                  const std::vector<double> Measured::*figure, const char* unit, double maxRatio,
                  const std::string& target) {
        const std::vector<double>& o = ours.*figure;
        const std::vector<double>& p = peer.*figure;
        const Ratio ratio = roundRatio(o, p);
        if (!ours.running || !peer.running || !ratio.known) {
            bench::printRow(what, name(ours), name(peer), "", target, -1);
            return;
        }
        const std::string ratioText = bench::formatNumber(ratio.median, 2) + " (median of " +
                                      std::to_string(o.size()) +
                                      " rounds; 10 to 90 %: " + bench::formatNumber(ratio.low, 2) +
                                      " to " + bench::formatNumber(ratio.high, 2) + ")";
        finish(what, ours.transport->name() + " " + figureText(bench::median(o), unit),
               peer.transport->name() + " " + figureText(bench::median(p), unit), ratio.median,
               ratioText, maxRatio, target);
    }

    // A row of two totals (ours / peer).
    void totals(const std::string& what, const Measured& ours, double oursValue,
                const Measured& peer, double peerValue, const std::string& unit,
                const std::string& note, double maxRatio, const std::string& target) {
        if (!ours.running || !peer.running || oursValue < 0 || peerValue <= 0) {
            bench::printRow(what, name(ours), name(peer), "", target, -1);
            return;
        }
        const double ratio = oursValue / peerValue;
        finish(what, ours.transport->name() + " " + bench::formatNumber(oursValue, 2) + unit + note,
               peer.transport->name() + " " + bench::formatNumber(peerValue, 2) + unit, ratio,
               bench::formatNumber(ratio, 2), maxRatio, target);
    }

    int missed() const { return m_missed; }

private:
    static std::string name(const Measured& m) {
        return m.transport->name() + (m.running ? "" : " (not running)");
    }
    static std::string figureText(double value, const char* unit) {
        if (strcmp(unit, "ns") == 0) return bench::formatTime(value);
        // messages per second from ns per message
        return bench::formatNumber(1e9 / value / 1000.0, 0) + "k messages/s";
    }
    void finish(const std::string& what, const std::string& ours, const std::string& peer,
                double ratio, const std::string& ratioText, double maxRatio,
                const std::string& target) {
        const int ok = maxRatio > 0 ? (ratio <= maxRatio ? 1 : 0) : -1;
        bench::printRow(what, ours, peer, ratioText, maxRatio > 0 ? target : "(information)", ok);
        if (ok == 0) ++m_missed;
    }

    int m_rounds;
    int m_missed = 0;
};

double perMessageUs(double cpuMs, double messages) {
    return messages > 0 && cpuMs >= 0 ? cpuMs * 1000.0 / messages : -1;
}

double callsPerMessage(const busbench::SystemCallCount& count, int roundTrips) {
    return count.counted ? static_cast<double>(count.calls) / (2.0 * roundTrips) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    int roundTrips = 2000;
    const int countedRoundTrips = 1000;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = atoi(argv[i] + 9);
        } else if (strncmp(argv[i], "--round_trips=", 14) == 0) {
            roundTrips = atoi(argv[i] + 14);
        } else if (strcmp(argv[i], "--quick") == 0) {
            rounds = 5;
            roundTrips = 1000;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("usage: bus_bench [--rounds=N] [--round_trips=N] [--quick]\n");
            return 0;
        } else {
            fprintf(stderr, "bus_bench: unknown argument %s (try --help)\n", argv[i]);
            return 64;
        }
    }
    if (rounds < 1 || roundTrips < 100) {
        fprintf(stderr, "bus_bench: at least 1 round and 100 round trips\n");
        return 64;
    }
    signal(SIGPIPE, SIG_IGN);
    char folderName[] = "/tmp/busbench-XXXXXX";
    if (!mkdtemp(folderName)) {
        perror("bus_bench: mkdtemp");
        return 1;
    }
    const std::string folder = folderName;

    enum { kDirect, kRelay, kEvmd, kDbusSignals, kDbusMethod, kZeroMq, kCount };
    std::vector<Measured> all(kCount);
    all[kDirect].transport = busbench::directPair();
    all[kRelay].transport = busbench::relay();
    all[kEvmd].transport = busbench::evmd(TOVREL_EVMD_PATH, {}, "evmd");
    all[kDbusSignals].transport = busbench::dbusSignals();
    all[kDbusMethod].transport = busbench::dbusMethodCall();
    all[kZeroMq].transport = busbench::zeroMq();  // last: its threads are not forked
    for (Measured& m : all) {
        m.running = m.transport->start(folder);
        // Warmed up outside the figures: connections, caches, the daemons' first allocations.
        for (int i = 0; m.running && i < 200; ++i) m.running = m.transport->roundTrip();
        if (m.running && m.transport->hasOneWay()) m.running = m.transport->oneWayBatch();
        printf("%s: %s\n", m.transport->name().c_str(), m.running ? "ready" : "NOT RUNNING");
    }
    fflush(stdout);

    std::mt19937 shuffle(20261219);
    std::vector<int> order;
    for (int i = 0; i < kCount; ++i) order.push_back(i);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (int index : order) {
            Measured& m = all[index];
            if (!m.running) continue;
            if (!measureRound(m, roundTrips)) {
                fprintf(stderr, "bus_bench: %s failed in round %d\n", m.transport->name().c_str(),
                        round + 1);
                m.running = false;
            }
        }
        printf("round %d of %d:", round + 1, rounds);
        for (const Measured& m : all) {
            if (m.running && !m.p50.empty())
                printf(" %s %s/%s;", m.transport->name().c_str(),
                       bench::formatTime(m.p50.back()).c_str(),
                       bench::formatTime(m.p99.back()).c_str());
        }
        printf("\n");
        fflush(stdout);
    }

    // The brokers' system calls, each alone over its round trips.
    for (Measured& m : all) {
        if (!m.running || m.transport->brokerPid() <= 0 || !m.transport->activate()) continue;
        for (int i = 0; i < 50; ++i) m.transport->roundTrip();
        busbench::SystemCallCounter counter;
        if (!counter.start(m.transport->brokerPid())) {
            printf("%s: its system calls cannot be counted (ptrace refused)\n",
                   m.transport->name().c_str());
            continue;
        }
        bool ok = true;
        for (int i = 0; ok && i < countedRoundTrips; ++i) ok = m.transport->roundTrip();
        m.count = counter.stop();
        if (!ok) m.count.counted = false;
        printf("%s: %ld system calls in %d round trips, %ld waits without a time-out\n",
               m.transport->name().c_str(), m.count.calls, countedRoundTrips,
               m.count.zeroTimeoutWaits);
    }

    const Measured& evmd = all[kEvmd];
    const Measured& relay = all[kRelay];
    Table table(rounds);
    bench::printTableHeader("the bus against the broker floor and the buses a user would pick");
    table.perRound("bus round trip of a 44-byte message, median", evmd, relay, &Measured::p50, "ns",
                   1.1, "within 1.1 times the relay");
    table.perRound("bus round trip of a 44-byte message, 99th percentile", evmd, relay,
                   &Measured::p99, "ns", 1.1, "within 1.1 times the relay");
    table.perRound("one-way throughput, batches of 10,000 messages of 44 bytes", evmd, relay,
                   &Measured::oneWayNs, "rate", 1.0 / 1.2, "at least 1.2 times the relay's");
    table.totals("broker CPU per message in the round trips (all rounds)", evmd,
                 perMessageUs(evmd.roundTripCpuMs, evmd.roundTripMessages), relay,
                 perMessageUs(relay.roundTripCpuMs, relay.roundTripMessages), " us", "", 1.0,
                 "no more than the relay's");
    table.totals("broker CPU per message in the one-way batches (all rounds)", evmd,
                 perMessageUs(evmd.oneWayCpuMs, evmd.oneWayMessages), relay,
                 perMessageUs(relay.oneWayCpuMs, relay.oneWayMessages), " us", "", 1.0,
                 "no more than the relay's");
    const std::string evmdWaits =
        evmd.count.counted
            ? ", " + std::to_string(evmd.count.zeroTimeoutWaits) + " polls without a time-out"
            : "";
    table.totals("broker system calls per message over 1,000 round trips (counted)", evmd,
                 callsPerMessage(evmd.count, countedRoundTrips), relay,
                 callsPerMessage(relay.count, countedRoundTrips), "", evmdWaits, 1.0,
                 "at most as many as the relay");
    const Measured& signals = all[kDbusSignals];
    const Measured& method = all[kDbusMethod];
    table.perRound("bus round trip of a 44-byte message, median", evmd, signals, &Measured::p50,
                   "ns", 1.0 / 1.7, "at least 1.7 times faster than dbus-daemon");
    table.perRound("bus round trip of a 44-byte message, median", evmd, method, &Measured::p50,
                   "ns", 1.0 / 1.7, "at least 1.7 times faster than dbus-daemon");
    table.perRound("one-way throughput, batches of 10,000 messages of 44 bytes", evmd, signals,
                   &Measured::oneWayNs, "rate", 1.0 / 2.5, "at least 2.5 times dbus-daemon's");
    table.perRound("bus round trip of a 44-byte message, 99th percentile", evmd, signals,
                   &Measured::p99, "ns", 0, "");
    table.totals("broker CPU per message in the round trips (all rounds)", evmd,
                 perMessageUs(evmd.roundTripCpuMs, evmd.roundTripMessages), signals,
                 perMessageUs(signals.roundTripCpuMs, signals.roundTripMessages), " us", "", 0, "");
    table.totals("broker system calls per message over 1,000 round trips (counted)", evmd,
                 callsPerMessage(evmd.count, countedRoundTrips), signals,
                 callsPerMessage(signals.count, countedRoundTrips), "", "", 0, "");
    const Measured& zmq = all[kZeroMq];
    table.perRound("bus round trip of a 44-byte message, median", evmd, zmq, &Measured::p50, "ns",
                   0, "");
    table.perRound("bus round trip of a 44-byte message, 99th percentile", evmd, zmq,
                   &Measured::p99, "ns", 0, "");
    table.perRound("one-way throughput, batches of 10,000 messages of 44 bytes", evmd, zmq,
                   &Measured::oneWayNs, "rate", 0, "");
    const Measured& direct = all[kDirect];
    table.perRound("bus round trip of a 44-byte message, median", evmd, direct, &Measured::p50,
                   "ns", 0, "");
    table.perRound("one-way throughput, batches of 10,000 messages of 44 bytes", evmd, direct,
                   &Measured::oneWayNs, "rate", 0, "");
    table.perRound("the relay's own round trip, median", relay, direct, &Measured::p50, "ns", 0,
                   "");

    all.clear();
    rmdir(folder.c_str());
    return table.missed() == 0 ? 0 : 2;
}
