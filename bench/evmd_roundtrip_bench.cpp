// How much the bus costs: the round trip of a 44-byte message through evmd (publish, delivery
// to an echoing process, its publish back, delivery here) against a raw ping-pong of 44 bytes
// over a Unix socket pair between two processes; and the one-way throughput of 44-byte messages
// from this process to a reading one, through evmd and over a raw Unix socket pair. All in the
// same run, with the table of their ratios.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "benchreport.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"

namespace {

const size_t kMessageLength = 44;
// One iteration of a one-way case: this many messages, then the reader's word that it has them.
const int kBatch = 10000;

std::vector<unsigned char> message(uint32_t eventId) {
    std::vector<unsigned char> bytes(kMessageLength, 0x5A);
    const uint32_t header[3] = {eventId, 0, static_cast<uint32_t>(kMessageLength - 12)};
    memcpy(bytes.data(), header, sizeof header);
    return bytes;
}

HANDLE subscribed(DWORD eventClass) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

// An evmd process on a private socket, which this process's bus calls reach while it runs.
class Daemon {
public:
    // busyPoll: the daemon's --busy-poll-us, or null for its default.
    bool start(const char* busyPoll = nullptr) {
        char folder[] = "/tmp/evmdbench-XXXXXX";
        if (!mkdtemp(folder)) return false;
        m_folder = folder;
        const std::string socketPath = m_folder + "/evm.sock";
        std::vector<const char*> args = {TOVREL_EVMD_PATH, "--socket", socketPath.c_str()};
        if (busyPoll) {
            args.push_back("--busy-poll-us");
            args.push_back(busyPoll);
        }
        args.push_back(nullptr);
        int ready[2];
        if (pipe(ready) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(ready[1], 1);
            execv(TOVREL_EVMD_PATH, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(ready[1]);
        char line[256];
        FILE* readyLine = fdopen(ready[0], "r");
        const bool started = fgets(line, sizeof line, readyLine) != nullptr;
        fclose(readyLine);
        if (started) platform::setBusSocketPath(socketPath);
        return started;
    }
    ~Daemon() {
        EVMClosePubQ();
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        platform::resetBusConnection();
        platform::setBusSocketPath("");
        if (!m_folder.empty()) rmdir(m_folder.c_str());
    }

private:
    pid_t m_pid = -1;
    std::string m_folder;
};

bool readByte(int fd) {
    char byte;
    return read(fd, &byte, 1) == 1;
}

void RawUnixSocketPingPong44(benchmark::State& state) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t echo = fork();
    if (echo == 0) {
        close(pair[0]);
        unsigned char buffer[4096];
        ssize_t got;
        while ((got = recv(pair[1], buffer, sizeof buffer, 0)) > 0) send(pair[1], buffer, got, 0);
        _exit(0);
    }
    close(pair[1]);
    const std::vector<unsigned char> ping = message(107000);
    unsigned char buffer[4096];
    for (auto _ : state) {
        send(pair[0], ping.data(), ping.size(), 0);
        if (recv(pair[0], buffer, sizeof buffer, 0) != static_cast<ssize_t>(kMessageLength)) {
            state.SkipWithError("short echo");
            break;
        }
    }
    close(pair[0]);
    waitpid(echo, nullptr, 0);
}
BENCHMARK(RawUnixSocketPingPong44)->Unit(benchmark::kMicrosecond);

// The daemon as it starts by default, or with busy polling off (busyPoll "0").
void EvmdRoundTrip44Cases(benchmark::State& state, const char* busyPoll) {
    Daemon daemon;
    if (!daemon.start(busyPoll)) {
        state.SkipWithError("evmd did not start");
        return;
    }
    int started[2];
    if (pipe(started) != 0) return;
    const pid_t echo = fork();
    if (echo == 0) {
        // Echoes every request of class 107 back under 104000 until the bus goes away.
        HANDLE queue = subscribed(107);
        if (!queue || EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Echo"), 4096, 500) != 1) _exit(1);
        const char byte = 1;
        if (write(started[1], &byte, 1) != 1) _exit(1);
        unsigned char buffer[4096];
        DWORD length = 0;
        DWORD flags = 0;
        while (ReadMsgQueue(queue, buffer, sizeof buffer, &length, INFINITE, &flags)) {
            EVMMSG* header = reinterpret_cast<EVMMSG*>(buffer);
            header->eventId = 104000;
            if (EVMWritePubQ(header) != 1) break;
        }
        _exit(0);
    }
    close(started[1]);
    if (!readByte(started[0])) {
        state.SkipWithError("echo did not start");
        return;
    }
    close(started[0]);
    HANDLE queue = subscribed(104);
    if (!queue || EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Bench"), 4096, 500) != 1) {
        state.SkipWithError("bus calls failed");
        return;
    }
    const std::vector<unsigned char> ping = message(107000);
    unsigned char buffer[4096];
    DWORD length = 0;
    DWORD flags = 0;
    for (auto _ : state) {
        if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(ping.data())) != 1 ||
            !ReadMsgQueue(queue, buffer, sizeof buffer, &length, 10000, &flags) ||
            length != kMessageLength) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    CloseMsgQueue(queue);
    EVMClosePubQ();
    platform::resetBusConnection();
    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
}
void EvmdRoundTrip44(benchmark::State& state) { EvmdRoundTrip44Cases(state, nullptr); }
BENCHMARK(EvmdRoundTrip44)->Unit(benchmark::kMicrosecond);
void EvmdRoundTrip44WithoutBusyPoll(benchmark::State& state) { EvmdRoundTrip44Cases(state, "0"); }
BENCHMARK(EvmdRoundTrip44WithoutBusyPoll)->Unit(benchmark::kMicrosecond);

// One iteration: kBatch messages of 44 bytes to the reading process and its word that they came.
void RawUnixSocketOneWay44(benchmark::State& state) {
    int pair[2];
    int done[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0 || pipe(done) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t reader = fork();
    if (reader == 0) {
        close(pair[0]);
        close(done[0]);
        unsigned char buffer[4096];
        int received = 0;
        while (recv(pair[1], buffer, sizeof buffer, 0) > 0) {
            if (++received == kBatch) {
                received = 0;
                const char byte = 1;
                if (write(done[1], &byte, 1) != 1) break;
            }
        }
        _exit(0);
    }
    close(pair[1]);
    close(done[1]);
    const std::vector<unsigned char> bytes = message(107000);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) send(pair[0], bytes.data(), bytes.size(), 0);
        if (!readByte(done[0])) {
            state.SkipWithError("reader lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    close(pair[0]);
    close(done[0]);
    waitpid(reader, nullptr, 0);
}
BENCHMARK(RawUnixSocketOneWay44)->Unit(benchmark::kMillisecond);

void EvmdOneWay44(benchmark::State& state) {
    Daemon daemon;
    if (!daemon.start()) {
        state.SkipWithError("evmd did not start");
        return;
    }
    int done[2];
    if (pipe(done) != 0) return;
    const pid_t reader = fork();
    if (reader == 0) {
        close(done[0]);
        HANDLE queue = subscribed(107);
        const char byte = 1;
        if (!queue || write(done[1], &byte, 1) != 1) _exit(1);
        unsigned char buffer[4096];
        DWORD length = 0;
        DWORD flags = 0;
        int received = 0;
        while (ReadMsgQueue(queue, buffer, sizeof buffer, &length, INFINITE, &flags)) {
            if (++received == kBatch) {
                received = 0;
                if (write(done[1], &byte, 1) != 1) break;
            }
        }
        _exit(0);
    }
    close(done[1]);
    if (!readByte(done[0]) || EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Bench"), 4096, 500) != 1) {
        state.SkipWithError("reader or publisher did not start");
        return;
    }
    const std::vector<unsigned char> bytes = message(107000);
    for (auto _ : state) {
        bool written = true;
        for (int i = 0; i < kBatch && written; ++i)
            written = EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1;
        if (!written || !readByte(done[0])) {
            state.SkipWithError("publish failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    close(done[0]);
    EVMClosePubQ();
    platform::resetBusConnection();
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
}
BENCHMARK(EvmdOneWay44)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::vector<bench::Comparison> rows = {
        {"round trip of a 44-byte message", "EvmdRoundTrip44", "RawUnixSocketPingPong44", 2.5,
         "within 2.5 times"},
        // Throughput at least 0.4 times the raw socket's: the time for a batch at most 2.5 times.
        {"one-way throughput, batches of 10,000 messages of 44 bytes", "EvmdOneWay44",
         "RawUnixSocketOneWay44", 2.5, "at least 0.4 times the throughput"},
    };
    // Times across processes hang on how fast the host wakes a sleeping process, which drifts
    // with the load of a shared machine: the median of seven repetitions counts.
    const int missed =
        bench::runAndCompare(argc, argv, "evmd against a raw Unix socket", rows, 7);
    return missed == 0 ? 0 : 2;
}
