// The floors of bus_bench: a direct sequenced-packet socket pair between the two processes,
// which no broker can reach (one hop where a broker takes two), and a bare relay process, the
// floor of any broker: a third process that forwards every frame between two such sockets and
// does nothing else. It waits in poll for either socket, reads each ready one until it is empty
// (at most 64 frames in a turn) and sends every frame on at once, as a plain event loop over
// non-blocking sockets does.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "buspeer.h"

namespace busbench {

namespace {

// The peer on a raw socket: answers pings, counts floods.
struct RawPeer {
    int fd;
    int ack;
};

int runRawPeer(void* context) {
    const RawPeer peer = *static_cast<RawPeer*>(context);
    unsigned char buffer[4096];
    int flooded = 0;
    for (;;) {
        const ssize_t got = recv(peer.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        if (eventOf(buffer) == kPingEvent) {
            const std::vector<unsigned char> pong = messageBytes(kPongEvent);
            if (send(peer.fd, pong.data(), pong.size(), MSG_NOSIGNAL) < 0) return 1;
        } else if (++flooded == kBatch) {
            flooded = 0;
            writeByte(peer.ack, 'k');
        }
    }
}

// The relay: forwards between its two sockets until either ends.
int runRelay(void* context) {
    const int* fds = static_cast<int*>(context);
    struct pollfd ready[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    unsigned char frame[4096 + 64];
    for (;;) {
        const int count = poll(ready, 2, -1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return 1;
        for (int side = 0; side < 2; ++side) {
            if (!ready[side].revents) continue;
            for (int frames = 0; frames < 64; ++frames) {
                const ssize_t got = recv(ready[side].fd, frame, sizeof frame, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                if (got <= 0) return 0;
                if (send(ready[1 - side].fd, frame, static_cast<size_t>(got), MSG_NOSIGNAL) < 0)
                    return 0;
            }
        }
    }
}

class RawTransport : public Transport {
public:
    explicit RawTransport(bool throughRelay) : m_throughRelay(throughRelay) {}
    ~RawTransport() override {
        if (m_fd >= 0) close(m_fd);
        endChild(m_peer);
        endChild(m_relay);
        m_acks.closeBoth();
    }
    std::string name() const override { return m_throughRelay ? "relay" : "direct socket pair"; }
    bool start(const std::string&) override {
        int near[2];
        if (!m_acks.open() || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, near) != 0) {
            perror("bus_bench: socketpair");
            return false;
        }
        int far[2] = {near[1], -1};
        if (m_throughRelay) {
            int second[2];
            if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, second) != 0) {
                perror("bus_bench: socketpair");
                return false;
            }
            int relayFds[2] = {near[1], second[0]};
            m_relay = forkChild(runRelay, relayFds);
            close(near[1]);
            close(second[0]);
            far[0] = second[1];
        }
        RawPeer peer = {far[0], m_acks.write};
        m_peer = forkChild(runRawPeer, &peer);
        close(far[0]);
        close(m_acks.write);
        m_acks.write = -1;
        m_fd = near[0];
        return m_peer > 0 && (!m_throughRelay || m_relay > 0);
    }
    bool roundTrip() override {
        unsigned char buffer[4096];
        return send(m_fd, m_ping.data(), m_ping.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(m_ping.size()) &&
               recv(m_fd, buffer, sizeof buffer, 0) == static_cast<ssize_t>(kMessageLength);
    }
    bool oneWayBatch() override {
        for (int i = 0; i < kBatch; ++i) {
            if (send(m_fd, m_flood.data(), m_flood.size(), MSG_NOSIGNAL) < 0) return false;
        }
        return readByte(m_acks.read, 30000);
    }
    pid_t brokerPid() const override { return m_relay; }

private:
    const bool m_throughRelay;
    int m_fd = -1;
    pid_t m_peer = -1;
    pid_t m_relay = -1;
    AckPipe m_acks;
    const std::vector<unsigned char> m_ping = messageBytes(kPingEvent);
    const std::vector<unsigned char> m_flood = messageBytes(kFloodEvent);
};

}  // namespace

std::unique_ptr<Transport> directPair() {
    return std::unique_ptr<Transport>(new RawTransport(false));
}

std::unique_ptr<Transport> relay() { return std::unique_ptr<Transport>(new RawTransport(true)); }

}  // namespace busbench
