// How much the bus costs: the round trip of a 44-byte message through evmd (publish, delivery
// to an echoing process, its publish back, delivery here) against a raw ping-pong of 44 bytes
// over a Unix socket pair between two processes, in the same run, and their ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"

namespace {

const size_t kMessageLength = 44;
double g_rawNs = 0;
double g_busNs = 0;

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

void rawPingPong(benchmark::State& state) {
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        send(pair[0], ping.data(), ping.size(), 0);
        if (recv(pair[0], buffer, sizeof buffer, 0) != static_cast<ssize_t>(kMessageLength)) {
            state.SkipWithError("short echo");
            break;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    g_rawNs = std::chrono::duration<double, std::nano>(took).count() / state.iterations();
    close(pair[0]);
    waitpid(echo, nullptr, 0);
}

void busRoundTrip(benchmark::State& state) {
    char folder[] = "/tmp/evmdbench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string socketPath = std::string(folder) + "/evm.sock";
    int ready[2];
    if (pipe(ready) != 0) return;
    const pid_t daemon = fork();
    if (daemon == 0) {
        dup2(ready[1], 1);
        execl(TOVREL_EVMD_PATH, TOVREL_EVMD_PATH, "--socket", socketPath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    char line[256];
    FILE* readyLine = fdopen(ready[0], "r");
    if (!fgets(line, sizeof line, readyLine)) {
        state.SkipWithError("evmd did not start");
        return;
    }
    fclose(readyLine);
    platform::setBusSocketPath(socketPath);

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
    char byte;
    if (read(started[0], &byte, 1) != 1) {
        state.SkipWithError("echo did not start");
        return;
    }
    HANDLE queue = subscribed(104);
    if (!queue || EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Bench"), 4096, 500) != 1) {
        state.SkipWithError("bus calls failed");
        return;
    }
    const std::vector<unsigned char> ping = message(107000);
    unsigned char buffer[4096];
    DWORD length = 0;
    DWORD flags = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(ping.data())) != 1 ||
            !ReadMsgQueue(queue, buffer, sizeof buffer, &length, 10000, &flags) ||
            length != kMessageLength) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    g_busNs = std::chrono::duration<double, std::nano>(took).count() / state.iterations();

    CloseMsgQueue(queue);
    EVMClosePubQ();
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    waitpid(echo, nullptr, 0);
    platform::resetBusConnection();
    platform::setBusSocketPath("");
    rmdir(folder);
}

BENCHMARK(rawPingPong)->Name("RawUnixSocketPingPong44");
BENCHMARK(busRoundTrip)->Name("EvmdRoundTrip44");

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_rawNs > 0 && g_busNs > 0) {
        printf("evmd round trip / raw ping-pong: %.0f ns / %.0f ns = %.2f\n", g_busNs, g_rawNs,
               g_busNs / g_rawNs);
    }
    return 0;
}
