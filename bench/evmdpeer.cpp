// evmd in bus_bench: the evmd program on a private socket, this process and the peer each with
// a read queue subscribed to the other's class and a publisher queue, as the setup library and
// the interaction manager use the bus.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "buspeer.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"

namespace busbench {

namespace {

// Makes an unnamed read queue for messages of up to 4096 bytes, the size of the buffers read into
// below, and subscribes it to one event class. Each side calls it with the class the other
// publishes: the peer for pings and floods, this process for pongs. Null means that the queue or
// the subscription failed.
HANDLE subscribed(DWORD eventClass) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

struct EvmdPeer {
    int ready;
    int ack;
};

// Body of the peer process: pings go back as pongs, and other messages count towards a batch. It
// runs until a read fails, and returns 1 if its queues can't be set up or 2 if a pong can't be
// published.
int runEvmdPeer(void* context) {
    const EvmdPeer peer = *static_cast<EvmdPeer*>(context);
    // The class is the event id without its last three digits, so an id of 107000 would give class
    // 107. Floods reach this queue only if they share the ping's class.
    HANDLE queue = subscribed(kPingEvent / 1000);
    if (!queue || EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Echo"), 4096, 500) != 1) return 1;
    // Sent after subscribing, so the parent's first ping finds a reader.
    writeByte(peer.ready, 'r');
    unsigned char buffer[4096];
    DWORD length = 0;
    DWORD flags = 0;
    int flooded = 0;
    while (ReadMsgQueue(queue, buffer, sizeof buffer, &length, INFINITE, &flags)) {
        if (eventOf(buffer) == kPingEvent) {
            EVMMSG* header = reinterpret_cast<EVMMSG*>(buffer);
            // Only the id changes; the rest of the buffer goes back as it came, which keeps the
            // length that roundTrip checks.
            header->eventId = kPongEvent;
            if (EVMWritePubQ(header) != 1) return 2;
        } else if (++flooded == kBatch) {
            flooded = 0;
            writeByte(peer.ack, 'k');
        }
    }
    return 0;
}

class EvmdTransport : public Transport {
public:
    EvmdTransport(const char* program, const std::vector<std::string>& options,
                  const std::string& label)
        : m_program(program), m_options(options), m_label(label) {}
    ~EvmdTransport() override {
        // This process lets go of the bus first, then the peer ends, then the daemon, and the
        // socket file is removed last.
        if (m_queue) CloseMsgQueue(m_queue);
        platform::resetBusConnection();
        platform::setBusSocketPath("");
        endChild(m_peer);
        endChild(m_daemon);
        m_acks.closeBoth();
        if (!m_socket.empty()) unlink(m_socket.c_str());
    }
    std::string name() const override { return m_label; }
    bool start(const std::string& folder) override {
        // Part of the object's address tells apart the sockets of transports sharing a folder:
        // address 94100200345712 gives "45712-evm.sock".
        m_socket =
            folder + "/" + std::to_string(reinterpret_cast<uintptr_t>(this) % 100000) + "-evm.sock";
        int readyLine[2];
        if (!m_acks.open() || pipe(readyLine) != 0) return false;
        std::vector<const char*> args = {m_program, "--socket", m_socket.c_str()};
        for (const std::string& option : m_options) args.push_back(option.c_str());
        // execv needs the closing null. The other pointers borrow from members, which stay alive
        // through the fork.
        args.push_back(nullptr);
        m_daemon = fork();
        if (m_daemon == 0) {
            // The daemon's standard output becomes the pipe, and its first line is taken as the
            // sign that it's up.
            dup2(readyLine[1], 1);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
            execv(m_program, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(readyLine[1]);
        char line[256];
        FILE* daemonOut = fdopen(readyLine[0], "r");
        const bool started = fgets(line, sizeof line, daemonOut) != nullptr;
        fclose(daemonOut);
        if (!started) {
            fprintf(stderr, "bus_bench: %s did not start\n", m_program);
            return false;
        }
        // Set before the fork, so that the peer starts out with this daemon's path and not that of
        // a transport started earlier.
        platform::setBusSocketPath(m_socket);
        platform::resetBusConnection();
        int peerReady[2];
        if (pipe(peerReady) != 0) return false;
        EvmdPeer peer = {peerReady[1], m_acks.write};
        m_peer = forkChild(runEvmdPeer, &peer);
        close(peerReady[1]);
        close(m_acks.write);
        m_acks.write = -1;
        const bool peerStarted = readByte(peerReady[0], 30000);
        close(peerReady[0]);
        m_queue = subscribed(kPongEvent / 1000);
        if (!peerStarted || !m_queue) {
            fprintf(stderr, "bus_bench: the bus calls on %s failed\n", m_socket.c_str());
            return false;
        }
        return activate();
    }
    // This process has one publisher queue, on one bus at a time.
    bool activate() override {
        platform::resetBusConnection();
        platform::setBusSocketPath(m_socket);
        return EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Bench"), 4096, 500) == 1;
    }
    bool roundTrip() override {
        unsigned char buffer[4096];
        DWORD length = 0;
        DWORD flags = 0;
        // The steps stop at the first failure: publish, wait for the pong, compare its length. The
        // content isn't compared.
        return EVMWritePubQ(reinterpret_cast<const EVMMSG*>(m_ping.data())) == 1 &&
               ReadMsgQueue(m_queue, buffer, sizeof buffer, &length, 10000, &flags) &&
               length == kMessageLength;
    }
    bool oneWayBatch() override {
        for (int i = 0; i < kBatch; ++i) {
            if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(m_flood.data())) != 1) return false;
        }
        // The peer's byte comes after kBatch floods. A batch cut short leaves its count partway,
        // so later acknowledgements would no longer line up with batches.
        return readByte(m_acks.read, 30000);
    }
    pid_t brokerPid() const override { return m_daemon; }

private:
    // Not copied, unlike the options and label, so the caller's string must last until start() has
    // run.
    const char* m_program;
    const std::vector<std::string> m_options;
    const std::string m_label;
    std::string m_socket;
    pid_t m_daemon = -1;
    pid_t m_peer = -1;
    HANDLE m_queue = nullptr;
    AckPipe m_acks;
    const std::vector<unsigned char> m_ping = messageBytes(kPingEvent);
    const std::vector<unsigned char> m_flood = messageBytes(kFloodEvent);
};

}  // namespace

std::unique_ptr<Transport> evmd(const char* evmdPath, const std::vector<std::string>& options,
                                const std::string& label) {
    return std::unique_ptr<Transport>(new EvmdTransport(evmdPath, options, label));
}

}  // namespace busbench
