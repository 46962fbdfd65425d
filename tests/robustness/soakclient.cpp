// A client of the bus soak (BusSoakTest), one process each, on the platform's own calls:
//
//   soakclient BUS publish ID CLASS...
//     publishes to its classes in turn, one message about every 10 ms, until SIGTERM; then an end
//     marker to each class. Prints "P seq ms" for each accepted message (ms: the monotonic clock
//     before its write) and "R seq code" for each refused write (the same message is written
//     again after a pause), and at its end "E seq".
//   soakclient BUS read ID normal|slow|never ENDFILE CLASS...
//     subscribes and prints "ready ms"; reads (a slow reader pauses 1 ms after each message; one
//     that never reads only holds its queue, and at the end takes what is in it) until SIGUSR1,
//     then (one that reads) until it has the end marker of
//     each publisher that ENDFILE names (lines "ID CLASS..."), for at most 60 s. Prints one line
//     "S id class first last count ended" for each publisher and class it heard, "V ..." for
//     each message out of order or missing, "X code" when its queue failed (and exits 4).
//
// A message: the header (event id CLASS*1000+1, its size), then the publisher's id, the
// message's number, the number of the publisher's previous message to the same class (0: none)
// and a flag (1: the end marker), padded to 32..511 bytes. The previous number lets a reader
// see every gap and every message out of order without knowing the publisher's classes.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"

namespace {

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void pauseMs(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

std::vector<unsigned char> message(uint32_t eventClass, uint32_t id, uint32_t seq,
                                   uint32_t previous, uint32_t flag) {
    std::vector<unsigned char> bytes(32 + (seq * 37u) % 480u, static_cast<unsigned char>(seq));
    platform::le::write32(&bytes[0], eventClass * 1000 + 1);
    platform::le::write32(&bytes[4], 0);
    platform::le::write32(&bytes[8], static_cast<uint32_t>(bytes.size() - 12));
    platform::le::write32(&bytes[12], id);
    platform::le::write32(&bytes[16], seq);
    platform::le::write32(&bytes[20], previous);
    platform::le::write32(&bytes[24], flag);
    return bytes;
}

int publish(uint32_t id, const std::vector<uint32_t>& classes) {
    if (EVMCreatePubQ(nullptr, EVM_MAX_MESSAGE_SIZE, 0) != 1) {
        printf("X %u\n", static_cast<unsigned>(GetLastError()));
        return 3;
    }
    std::map<uint32_t, uint32_t> previous;  // by class: the last accepted message's number
    uint32_t seq = 1;
    long long lastFlush = nowMs();
    while (!g_stop) {
        const uint32_t eventClass = classes[(seq - 1) % classes.size()];
        const std::vector<unsigned char> bytes =
            message(eventClass, id, seq, previous[eventClass], 0);
        const long long before = nowMs();
        if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1) {
            printf("P %u %lld\n", seq, before);
            previous[eventClass] = seq++;
        } else {
            // Every refusal is seen with its code; the message is written again.
            printf("R %u %u\n", seq, static_cast<unsigned>(GetLastError()));
            fflush(stdout);
            pauseMs(5);
        }
        if (before - lastFlush >= 100) {
            fflush(stdout);
            lastFlush = before;
        }
        pauseMs(10);
    }
    for (uint32_t eventClass : classes) {
        const std::vector<unsigned char> end =
            message(eventClass, id, seq, previous[eventClass], 1);
        // The end marker must go out: a refused one is written again, for at most 30 s.
        const long long deadline = nowMs() + 30000;
        while (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(end.data())) != 1) {
            printf("R %u %u\n", seq, static_cast<unsigned>(GetLastError()));
            if (nowMs() > deadline) return 3;
            pauseMs(5);
        }
    }
    printf("E %u\n", seq - 1);
    fflush(stdout);
    return 0;
}

struct Heard {
    uint32_t first = 0, last = 0, count = 0;
    bool ended = false;
};

// The publishers and classes whose end markers a reader waits for: lines "ID CLASS...".
std::vector<std::pair<uint32_t, uint32_t> > awaitedEnds(const std::string& path,
                                                        const std::vector<uint32_t>& classes) {
    std::vector<std::pair<uint32_t, uint32_t> > awaited;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint32_t id = 0, eventClass = 0;
        fields >> id;
        while (fields >> eventClass)
            for (uint32_t own : classes)
                if (own == eventClass) awaited.push_back(std::make_pair(id, eventClass));
    }
    return awaited;
}

int subscribeAndRead(uint32_t id, const std::string& mode, const std::string& endFile,
                     const std::vector<uint32_t>& classes) {
    (void)id;
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, EVM_MAX_MESSAGE_SIZE, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (queue == nullptr || queue == INVALID_HANDLE_VALUE) {
        printf("X %u\n", static_cast<unsigned>(GetLastError()));
        return 3;
    }
    for (uint32_t eventClass : classes) {
        if (EVMSubscribe(queue, eventClass) != 1) {
            printf("X %u\n", static_cast<unsigned>(GetLastError()));
            return 3;
        }
    }
    printf("ready %lld\n", nowMs());
    fflush(stdout);
    std::vector<unsigned char> buffer(EVM_MAX_MESSAGE_SIZE);
    if (mode == "never") {
        while (!g_stop) pauseMs(20);
        // At the end it looks at what became of its queue: what is waiting in it, and then, when
        // the daemon cut it off, the failure.
        int status = 0;
        for (;;) {
            DWORD bytesRead = 0, flags = 0;
            if (ReadMsgQueue(queue, buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead, 0, &flags))
                continue;
            if (GetLastError() != ERROR_TIMEOUT) {
                printf("X %u\n", static_cast<unsigned>(GetLastError()));
                status = 4;
            }
            break;
        }
        fflush(stdout);
        CloseMsgQueue(queue);
        return status;
    }
    std::map<std::pair<uint32_t, uint32_t>, Heard> heard;  // by publisher and class
    std::vector<std::pair<uint32_t, uint32_t> > awaited;
    bool ending = false;
    long long endBy = 0;
    int status = 0;
    for (;;) {
        if (g_stop && !ending) {
            ending = true;
            awaited = awaitedEnds(endFile, classes);
            endBy = nowMs() + 60000;
        }
        if (ending) {
            bool all = true;
            for (const auto& key : awaited) all = all && heard[key].ended;
            if (all) break;
            if (nowMs() > endBy) {
                for (const auto& key : awaited)
                    if (!heard[key].ended) printf("V %u %u no end marker\n", key.first, key.second);
                status = 5;
                break;
            }
        }
        DWORD bytesRead = 0, flags = 0;
        if (!ReadMsgQueue(queue, buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead, 100, &flags)) {
            if (GetLastError() == ERROR_TIMEOUT) continue;
            printf("X %u\n", static_cast<unsigned>(GetLastError()));
            status = 4;
            break;
        }
        if (bytesRead < 28 || platform::le::read32(buffer.data() + 8) + 12 != bytesRead) {
            printf("V - - a message of %u bytes\n", static_cast<unsigned>(bytesRead));
            continue;
        }
        const uint32_t eventClass = platform::le::read32(buffer.data() + 0) / 1000;
        const uint32_t publisher = platform::le::read32(buffer.data() + 12);
        const uint32_t seq = platform::le::read32(buffer.data() + 16);
        const uint32_t previous = platform::le::read32(buffer.data() + 20);
        const bool end = platform::le::read32(buffer.data() + 24) == 1;
        Heard& h = heard[std::make_pair(publisher, eventClass)];
        if (h.count > 0 && previous != h.last) {
            printf("V %u %u message %u follows %u, after %u\n", publisher, eventClass, seq,
                   previous, h.last);
        }
        if (end) {
            h.ended = true;
        } else {
            if (h.count == 0) h.first = seq;
            h.last = seq;
            ++h.count;
        }
        if (mode == "slow") pauseMs(1);
    }
    for (const auto& entry : heard) {
        const Heard& h = entry.second;
        printf("S %u %u %u %u %u %d\n", entry.first.first, entry.first.second, h.first, h.last,
               h.count, h.ended ? 1 : 0);
    }
    fflush(stdout);
    CloseMsgQueue(queue);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr,
                "usage: soakclient BUS publish ID CLASS... | BUS read ID MODE ENDFILE CLASS...\n");
        return 64;
    }
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    signal(SIGTERM, onSignal);
    signal(SIGUSR1, onSignal);
    platform::setBusSocketPath(argv[1]);
    const std::string role = argv[2];
    const uint32_t id = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
    const int firstClass = role == "publish" ? 4 : 6;
    std::vector<uint32_t> classes;
    for (int i = firstClass; i < argc; ++i)
        classes.push_back(static_cast<uint32_t>(strtoul(argv[i], nullptr, 10)));
    if (classes.empty()) return 64;
    if (role == "publish") return publish(id, classes);
    if (role == "read") return argc > 6 ? subscribeAndRead(id, argv[4], argv[5], classes) : 64;
    return 64;
}
