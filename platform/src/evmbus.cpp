// The way to the bus: where its socket is, connecting to it (only to a daemon of our own user),
// and one request/reply exchange that never waits longer than the reply time limit.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "evmclient.h"

namespace platform {

namespace {

// Finds the bus socket, connects to it and moves frames over it. The path comes from
// setBusSocketPath or, while that is empty, from the environment and the effective user id.
// connectBus yields a descriptor that exchange, takeNotices and post then use; none of these
// closes it, so after a failure the caller must. A request travels as head and payload in one
// packet, and a reply comes back as one fixed-size EvmReply. Failures are reported through the
// last-error code.
std::mutex g_pathLock;
std::string g_busPath;  // empty: the default
#if TOVREL_TEST_HOOKS
std::atomic<EventManagerCalls*> g_calls{nullptr};
#endif

// One whole frame, or false with the last-error code set. The process connection's sends are
// limited to kReplyTimeoutMs (SO_SNDTIMEO), so a daemon that stopped taking frames fails the
// call instead of holding it for ever.
bool sendAll(int fd, const void* data, size_t length) {
    // On a SOCK_SEQPACKET socket one send is one packet, so a short count is a failure and the
    // rest is never sent separately. MSG_NOSIGNAL turns a closed peer into an error instead of a
    // SIGPIPE that would end the process.
    for (;;) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(length)) return true;
        if (sent < 0 && errno == EINTR) continue;
        SetLastError(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
                         ? ERROR_TIMEOUT
                         : ERROR_PIPE_NOT_CONNECTED);
        return false;
    }
}

bool frameOf(const detail::EvmRequestHead& head, const void* payload, size_t payloadLength,
             unsigned char* frame) {
    // Subtracting on the constant side keeps a huge payloadLength from wrapping a sum round to a
    // small value. The caller's frame must hold kEvmMaxRequest bytes.
    if (payloadLength > detail::kEvmMaxRequest - sizeof head) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(frame, &head, sizeof head);
    if (payloadLength) memcpy(frame + sizeof head, payload, payloadLength);
    return true;
}

}  // namespace

std::string defaultBusSocketPath() {
    const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
    // A relative or empty value is ignored; user 1000 then gets /tmp/tovrel-1000/evm.sock.
    if (runtimeDir && runtimeDir[0] == '/') return std::string(runtimeDir) + "/tovrel/evm.sock";
    return "/tmp/tovrel-" + std::to_string(static_cast<unsigned long>(geteuid())) + "/evm.sock";
}

void setBusSocketPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_pathLock);
    g_busPath = path;
}

std::string busSocketPath() {
    {
        std::lock_guard<std::mutex> guard(g_pathLock);
        if (!g_busPath.empty()) return g_busPath;
    }
    return defaultBusSocketPath();
}

#if TOVREL_TEST_HOOKS
void setEventManagerCalls(EventManagerCalls* calls) { g_calls.store(calls); }
#endif

namespace detail {

#if TOVREL_TEST_HOOKS
EventManagerCalls* eventManagerCalls() { return g_calls.load(); }
#endif

uint64_t realNowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 5 s and 1999999 ns give 5001.
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int connectBus() {
    const std::string path = busSocketPath();
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the memset above has already put
    // there.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    // A daemon whose backlog is full must not hold the caller for ever.
    struct timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        SetLastError(ERROR_NOT_CONNECTED);
        return -1;
    }
    // Only a daemon of our own user routes our messages.
    struct ucred peer;
    socklen_t peerLength = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != geteuid()) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // Split into seconds and microseconds: a limit of 2500 ms would give 2 and 500000.
    struct timeval sendLimit = {kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    return fd;
}

bool exchange(int fd, const EvmRequestHead& head, const void* payload, size_t payloadLength,
              EvmReply* reply, bool* delivered, uint32_t* notice) {
    // Cleared first, so that a frame that is too large or fails to send leaves it false; request()
    // sends again only in that case.
    if (delivered) *delivered = false;
    unsigned char frame[kEvmMaxRequest];
    if (!frameOf(head, payload, payloadLength, frame)) return false;
    if (!sendAll(fd, frame, sizeof head + payloadLength)) return false;
    if (delivered) *delivered = true;

    // Fixed once, so neither interruptions nor a run of notices can lengthen the wait.
    const uint64_t deadline = realNowMs() + kReplyTimeoutMs;
    for (;;) {
        const uint64_t now = realNowMs();
        if (now >= deadline) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        struct pollfd waitFor = {fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return false;
        }
        // The check at the top of the loop turns this into ERROR_TIMEOUT.
        if (ready == 0) continue;
        EvmReply received;
        const ssize_t got = ::recv(fd, &received, sizeof received, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A notice carries the op of a post, which tells it from the reply to any other request.
        if (got == static_cast<ssize_t>(sizeof received) && received.op == kEvmOpPost &&
            head.op != kEvmOpPost) {
            if (notice && *notice == 0) *notice = received.error;
            continue;
        }
        // Also reached when the daemon closes the connection (got is 0). Replies are matched by op
        // alone, so a connection that timed out must be dropped, or its late reply could answer
        // the next request of the same op.
        if (got != static_cast<ssize_t>(sizeof received) || received.op != head.op) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return false;
        }
        *reply = received;
        return true;
    }
}

// Drains the socket until it would block. An error found before the connection's end stays in
// *notice even when the result is false.
bool takeNotices(int fd, uint32_t* notice) {
    for (;;) {
        EvmReply received;
        const ssize_t got = ::recv(fd, &received, sizeof received, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return false;
        }
        // Only notices come unasked; anything else is not ours to keep.
        if (got == static_cast<ssize_t>(sizeof received) && received.op == kEvmOpPost &&
            *notice == 0)
            *notice = received.error;
    }
}

// Success means only that the socket took the frame; a later refusal arrives as a notice.
bool post(int fd, const EvmRequestHead& head, const void* payload, size_t payloadLength) {
    unsigned char frame[kEvmMaxRequest];
    return frameOf(head, payload, payloadLength, frame) &&
           sendAll(fd, frame, sizeof head + payloadLength);
}

}  // namespace detail
}  // namespace platform
