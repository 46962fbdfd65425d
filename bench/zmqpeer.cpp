// ZeroMQ in bus_bench, as Debian ships it: libzmq over ipc:// endpoints, without a broker. A
// round trip is a REQ socket's request and the REP socket's answer; the one-way batches go from
// a PUB socket to a SUB socket that takes every topic, with no high-water mark on either side,
// so that nothing is dropped.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zmq.h>

#include "buspeer.h"

namespace busbench {

namespace {

// Forks a peer process that binds both endpoints, and connects to it from this side. start()
// brings the pair up in steps: pipes, fork, ready byte, sockets, then probes until the peer
// acknowledges one; roundTrip() and oneWayBatch() need it to have succeeded. The peer answers
// requests over ZeroMQ itself, but reports on the one-way traffic through a separate pipe: one
// byte for the first probe, then one for each full batch.
const uint32_t kProbeEvent = 107002;

struct ZmqPeer {
    std::string requests;
    std::string publications;
    int ready;
    int ack;
};

int runZmqPeer(void* context) {
    const ZmqPeer& peer = *static_cast<ZmqPeer*>(context);
    void* zmq = zmq_ctx_new();
    void* answers = zmq_socket(zmq, ZMQ_REP);
    void* subscriber = zmq_socket(zmq, ZMQ_SUB);
    const int unlimited = 0;
    // Zero means no limit. The option only affects later binds and connects, so it has to be set
    // before zmq_bind.
    zmq_setsockopt(subscriber, ZMQ_RCVHWM, &unlimited, sizeof unlimited);
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    if (zmq_bind(answers, peer.requests.c_str()) != 0 ||
        zmq_bind(subscriber, peer.publications.c_str()) != 0) {
        return 1;
    }
    writeByte(peer.ready, 'r');
    unsigned char buffer[4096];
    int flooded = 0;
    bool probed = false;
    for (;;) {
        zmq_pollitem_t items[2] = {{answers, 0, ZMQ_POLLIN, 0}, {subscriber, 0, ZMQ_POLLIN, 0}};
        if (zmq_poll(items, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (items[0].revents & ZMQ_POLLIN) {
            const int got = zmq_recv(answers, buffer, sizeof buffer, 0);
            if (got < 0) return 0;
            if (zmq_send(answers, buffer, static_cast<size_t>(got), 0) < 0) return 0;
        }
        if (items[1].revents & ZMQ_POLLIN) {
            // One readable event can stand for many queued messages, so the queue is emptied
            // without blocking before the next poll.
            for (;;) {
                const int got = zmq_recv(subscriber, buffer, sizeof buffer, ZMQ_DONTWAIT);
                if (got < 0) break;
                if (eventOf(buffer) == kProbeEvent) {
                    // Several probes may be under way when the first arrives. Only that one is
                    // acknowledged and none counts towards a batch; a second 'p' left in the pipe
                    // would be read by oneWayBatch() as the end of its batch.
                    if (!probed) writeByte(peer.ack, 'p');
                    probed = true;
                } else if (++flooded == kBatch) {
                    flooded = 0;
                    writeByte(peer.ack, 'k');
                }
            }
        }
    }
}

class ZmqTransport : public Transport {
public:
    // Both sockets must be closed before zmq_ctx_term, which blocks while one is open. The null
    // checks cover a start() that failed before making them.
    ~ZmqTransport() override {
        if (m_request) zmq_close(m_request);
        if (m_publisher) zmq_close(m_publisher);
        if (m_zmq) zmq_ctx_term(m_zmq);
        endChild(m_peer);
        m_acks.closeBoth();
    }
    std::string name() const override { return "ZeroMQ ipc"; }
    bool start(const std::string& folder) override {
        ZmqPeer peer = {"ipc://" + folder + "/zmq-requests", "ipc://" + folder + "/zmq-flood", -1,
                        -1};
        int peerReady[2];
        if (!m_acks.open() || pipe(peerReady) != 0) return false;
        peer.ready = peerReady[1];
        peer.ack = m_acks.write;
        m_peer = forkChild(runZmqPeer, &peer);
        close(peerReady[1]);
        // With the parent's copies of the write ends closed, a peer that exits leaves an end of
        // file in the pipes. The field is reset because the descriptor's number may be reused.
        close(m_acks.write);
        m_acks.write = -1;
        const bool ready = readByte(peerReady[0], 30000);
        close(peerReady[0]);
        if (!ready) {
            fprintf(stderr, "bus_bench: the ZeroMQ peer did not start\n");
            return false;
        }
        // Made only after the fork, because a ZeroMQ context and its threads cannot be carried
        // into a child process.
        m_zmq = zmq_ctx_new();
        m_request = zmq_socket(m_zmq, ZMQ_REQ);
        m_publisher = zmq_socket(m_zmq, ZMQ_PUB);
        const int unlimited = 0;
        zmq_setsockopt(m_publisher, ZMQ_SNDHWM, &unlimited, sizeof unlimited);
        const int noLinger = 0;
        zmq_setsockopt(m_publisher, ZMQ_LINGER, &noLinger, sizeof noLinger);
        zmq_setsockopt(m_request, ZMQ_LINGER, &noLinger, sizeof noLinger);
        if (zmq_connect(m_request, peer.requests.c_str()) != 0 ||
            zmq_connect(m_publisher, peer.publications.c_str()) != 0) {
            fprintf(stderr, "bus_bench: ZeroMQ connect: %s\n", zmq_strerror(errno));
            return false;
        }
        // A subscription reaches the publisher only once the connection stands: probes go out
        // until the peer has seen one.
        const std::vector<unsigned char> probe = messageBytes(kProbeEvent);
        for (int attempt = 0; attempt < 10000; ++attempt) {
            // The result is ignored: a probe sent before the subscription arrives is dropped, and
            // the next attempt replaces it.
            zmq_send(m_publisher, probe.data(), probe.size(), ZMQ_DONTWAIT);
            if (readByte(m_acks.read, 1)) return true;
        }
        fprintf(stderr, "bus_bench: the ZeroMQ subscription did not reach the publisher\n");
        return false;
    }
    bool roundTrip() override {
        unsigned char buffer[4096];
        // A REQ socket must alternate strictly between send and receive, so each ping takes its
        // echo before the next call.
        return zmq_send(m_request, m_ping.data(), m_ping.size(), 0) ==
                   static_cast<int>(m_ping.size()) &&
               zmq_recv(m_request, buffer, sizeof buffer, 0) == static_cast<int>(kMessageLength);
    }
    bool oneWayBatch() override {
        for (int i = 0; i < kBatch; ++i) {
            if (zmq_send(m_publisher, m_flood.data(), m_flood.size(), 0) < 0) return false;
        }
        // The batch is over when the peer has received all of it, not when the last send returns.
        return readByte(m_acks.read, 30000);
    }

private:
    void* m_zmq = nullptr;
    void* m_request = nullptr;
    void* m_publisher = nullptr;
    pid_t m_peer = -1;
    AckPipe m_acks;
    const std::vector<unsigned char> m_ping = messageBytes(kPingEvent);
    const std::vector<unsigned char> m_flood = messageBytes(kFloodEvent);
};

}  // namespace

std::unique_ptr<Transport> zeroMq() { return std::unique_ptr<Transport>(new ZmqTransport); }

}  // namespace busbench
