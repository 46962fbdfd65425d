// The bus daemon's loop and routing: one poll loop over non-blocking sockets serves every
// connection; a message is validated, queued for each read queue subscribed to its class and,
// when it came as a publish rather than a post, acknowledged. A full queue holds its publisher
// (flow control: nothing more is read from it) until the reader makes room or the hold time
// runs out, and then the reader is cut off.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "evmdimpl.h"

namespace platform {

using namespace detail;

namespace {

uint64_t monotonicUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t monotonicMs() { return monotonicUs() / 1000u; }

// Whether this process may run on more than one CPU.
bool runsOnSeveralCpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return true;
    return CPU_COUNT(&cpus) > 1;
}

uint32_t readWord(const unsigned char* bytes) {
    uint32_t value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

void stderrSink(void*, const char* line) {
    std::string text(line);
    text += '\n';
    ssize_t ignored = ::write(2, text.data(), text.size());
    (void)ignored;
}

const char* roleName(EventManagerDaemon::Impl::Role role) {
    switch (role) {
    case EventManagerDaemon::Impl::Control: return "process connection";
    case EventManagerDaemon::Impl::Queue: return "read queue";
    default: return "connection";
    }
}

}  // namespace

EventManagerDaemon::Impl::Impl() {
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = wake[0];
        m_wakeWrite = wake[1];
    }
}

EventManagerDaemon::Impl::~Impl() {
    for (auto& entry : m_connections) ::close(entry.first);
    m_connections.clear();
    closeListener();
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
}

void EventManagerDaemon::Impl::log(const char* format, ...) {
    char line[512];
    const int prefix = snprintf(line, sizeof line, "evmd: ");
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line + prefix, sizeof line - prefix, format, arguments);
    va_end(arguments);
    (logSink ? logSink : stderrSink)(logContext, line);
}

void EventManagerDaemon::Impl::requestStop() {
    m_stop.store(true);
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        ssize_t ignored = ::write(m_wakeWrite, &byte, 1);
        (void)ignored;
    }
}

bool EventManagerDaemon::Impl::run() {
    if (m_listenFd < 0 || m_wakeRead < 0) {
        log("not listening");
        return false;
    }
    std::vector<struct pollfd> polled;
    std::vector<int> order;
    // The busy-poll window: while it is open, the poll does not sleep. Every turn in which
    // anything happened opens it anew.
    const unsigned busyPoll = runsOnSeveralCpus() ? busyPollUs : 0;
    uint64_t busyUntilUs = 0;
    while (!m_stop.load()) {
        polled.clear();
        order.clear();
        polled.push_back({m_wakeRead, POLLIN, 0});
        polled.push_back({m_listenFd, POLLIN, 0});
        uint64_t nearest = 0;
        for (auto& entry : m_connections) {
            Connection& c = *entry.second;
            short events = 0;
            // A held publisher sends nothing more until its answer; a queue connection is
            // watched for its end (and for frames it must not send).
            if (c.role == Queue || (!c.holding && !c.replyPending)) events |= POLLIN;
            if (c.replyPending || !c.outbox.empty()) events |= POLLOUT;
            if (c.holding && (nearest == 0 || c.holdDeadline < nearest)) nearest = c.holdDeadline;
            // A held publisher is not polled at all: its hang-up would be reported without being
            // asked for and wake the loop again and again until the hold ends.
            polled.push_back({c.holding ? -1 : entry.first, events, 0});
            order.push_back(entry.first);
        }
        int timeout = -1;
        if (busyUntilUs != 0 && monotonicUs() < busyUntilUs) {
            timeout = 0;
        } else if (nearest) {
            const uint64_t now = monotonicMs();
            timeout = nearest <= now ? 0 : static_cast<int>(nearest - now);
        }
        if (turnHook && turnMaxSleepMs != 0 && (timeout < 0 || static_cast<unsigned>(timeout) > turnMaxSleepMs)) {
            timeout = static_cast<int>(turnMaxSleepMs);
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            log("poll failed: %s", strerror(errno));
            return false;
        }
        if (ready > 0 && busyPoll != 0) busyUntilUs = monotonicUs() + busyPoll;
        if (ready > 0) {
            if (polled[0].revents) {
                char drain[64];
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {
                }
            }
            if (m_stop.load()) break;
            if (polled[1].revents & POLLIN) accept();
            for (size_t i = 0; i < order.size(); ++i) {
                const short revents = polled[i + 2].revents;
                if (!revents) continue;
                auto found = m_connections.find(order[i]);
                if (found == m_connections.end()) continue;
                Connection& c = *found->second;
                if (c.closing) continue;
                if (revents & POLLOUT) {
                    if (c.replyPending) flushReply(c);
                    if (!c.outbox.empty()) flushOutbox(c);
                }
                if (!c.closing && (revents & (POLLIN | POLLHUP | POLLERR))) readFrom(c);
            }
        }
        flushDueOutboxes();
        // Held publishes move on when room was made, or when their hold time is over.
        const uint64_t now = monotonicMs();
        for (auto& entry : m_connections) {
            Connection& c = *entry.second;
            if (c.holding && !c.closing) progressHold(c, now);
        }
        flushDueOutboxes();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->second->closing) {
                const int fd = it->first;
                it = m_connections.erase(it);
                ::close(fd);
            } else {
                ++it;
            }
        }
        if (turnHook) reportTurn();
    }
    for (auto& entry : m_connections) ::close(entry.first);
    m_connections.clear();
    closeListener();
    return true;
}

void EventManagerDaemon::Impl::accept() {
    for (int accepted = 0; accepted < 64; ++accepted) {
        const int fd = ::accept4(m_listenFd, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                log("accept failed: %s", strerror(errno));
            }
            return;
        }
        struct ucred peer;
        socklen_t peerLength = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) {
            log("refused a connection: its credentials cannot be read");
            ::close(fd);
            continue;
        }
        if (peer.uid != geteuid()) {
            log("refused a connection from process %d of user %u: not the daemon's user",
                static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
            ::close(fd);
            continue;
        }
        if (m_connections.size() >= kMaxConnections) {
            log("refused a connection from process %d: %u connections already open",
                static_cast<int>(peer.pid), kMaxConnections);
            ::close(fd);
            continue;
        }
        unsigned ofThisProcess = 0;
        for (const auto& entry : m_connections) {
            if (entry.second->pid == peer.pid && !entry.second->closing) ++ofThisProcess;
        }
        if (ofThisProcess >= kMaxConnectionsPerProcess) {
            log("refused a connection from process %d: it has %u connections already",
                static_cast<int>(peer.pid), kMaxConnectionsPerProcess);
            ::close(fd);
            continue;
        }
        std::unique_ptr<Connection> c(new Connection);
        c->fd = fd;
        c->number = m_nextConnection++;
        c->pid = peer.pid;
        m_connections[fd] = std::move(c);
    }
}

void EventManagerDaemon::Impl::readFrom(Connection& c) {
    // A held publisher's next frames wait for the end of its hold, and a request's for its
    // answer to be sent, whatever the poll reported (a hang-up comes unasked): the held message
    // and the unsent answer must not be overwritten by the next one.
    if (c.holding || c.replyPending) return;
    // A few frames per turn: a writer that posts without waiting is served in batches (one poll
    // for many messages), and still no client takes the loop for itself.
    const int kFramesPerTurn = 64;
    unsigned char frame[kEvmMaxRequest + 1];
    for (int turn = 0; turn < kFramesPerTurn; ++turn) {
        const ssize_t received = ::recv(c.fd, frame, sizeof frame, MSG_DONTWAIT | MSG_TRUNC);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            closeConnection(c);
            return;
        }
        if (received == 0) {
            closeConnection(c);
            return;
        }
        const size_t length = static_cast<size_t>(received);  // as sent
        const size_t kept = length < sizeof frame ? length : sizeof frame;
        handleRequest(c, frame, length, kept);
        // A held publisher or an unsent answer waits for its turn in the loop.
        if (c.closing || c.holding || c.replyPending || c.role == Queue) return;
    }
}

void EventManagerDaemon::Impl::handleRequest(Connection& c, const unsigned char* frame,
                                             size_t length, size_t kept) {
    if (c.role == Queue) {
        log("read queue %u of process %d sent a frame of %zu bytes: closed", c.queueId,
            static_cast<int>(c.pid), length);
        closeConnection(c);
        return;
    }
    if (length < sizeof(EvmRequestHead)) {
        log("%s %u of process %d sent a frame of %zu bytes, too short for a request: closed",
            roleName(c.role), c.number, static_cast<int>(c.pid), length);
        closeConnection(c);
        return;
    }
    const uint32_t op = readWord(frame);
    const uint32_t a = readWord(frame + 4);
    const uint32_t b = readWord(frame + 8);
    const unsigned char* payload = frame + sizeof(EvmRequestHead);
    const size_t payloadLength = length - sizeof(EvmRequestHead);
    const size_t payloadKept = kept - sizeof(EvmRequestHead);

    if (op == kEvmOpOpenQueue) {
        if (c.role != Unknown) {
            reply(c, op, 0, ERROR_INVALID_PARAMETER);
            return;
        }
        c.role = Queue;
        c.queueId = m_nextQueueId++;
        c.quotaMessages = (b != 0 && b < kReadQueueQuotaMessages) ? b : kReadQueueQuotaMessages;
        (void)a;
        reply(c, op, 1, ERROR_SUCCESS, c.queueId);
        return;
    }
    c.role = Control;
    switch (op) {
    case kEvmOpCreatePubQ:
        if (a < kEvmHeaderSize || a > kEvmMaxMessage || payloadLength % 2 != 0 ||
            payloadLength > kEvmMaxQueueName * 2) {
            reply(c, op, 0, ERROR_INVALID_PARAMETER);
            return;
        }
        c.pubQueueOpen = true;
        c.pubMaxMessageSize = a;
        reply(c, op, 1, ERROR_SUCCESS);
        return;
    case kEvmOpClosePubQ:
        if (!c.pubQueueOpen) {
            reply(c, op, 0, ERROR_INVALID_HANDLE);
            return;
        }
        c.pubQueueOpen = false;
        reply(c, op, 1, ERROR_SUCCESS);
        return;
    case kEvmOpPublish:
    case kEvmOpPost:
        // payloadKept equals payloadLength for every message short enough to be routed.
        (void)payloadKept;
        handlePublish(c, payload, payloadLength, op == kEvmOpPublish);
        return;
    case kEvmOpSubscribe:
    case kEvmOpUnsubscribe: {
        Connection* queue = queueById(a);
        if (!queue) {
            // An id handed out before belongs to a queue that is gone: nothing is left to
            // cancel, and nothing can be subscribed any more.
            const bool known = a != 0 && a < m_nextQueueId;
            if (op == kEvmOpUnsubscribe && known) {
                reply(c, op, 1, ERROR_SUCCESS);
            } else {
                reply(c, op, 0, known ? ERROR_PIPE_NOT_CONNECTED : ERROR_INVALID_HANDLE);
            }
            return;
        }
        if (queue->pid != c.pid) {
            log("refused a subscription request of process %d for read queue %u of process %d",
                static_cast<int>(c.pid), a, static_cast<int>(queue->pid));
            reply(c, op, 0, ERROR_INVALID_HANDLE);
            return;
        }
        if (op == kEvmOpSubscribe) {
            if (b == 0) {
                reply(c, op, 0, ERROR_INVALID_PARAMETER);
                return;
            }
            if (!queue->classes.count(b) && queue->classes.size() >= kMaxClassesPerQueue) {
                log("refused a subscription of read queue %u of process %d: it has %u classes "
                    "already",
                    a, static_cast<int>(c.pid), kMaxClassesPerQueue);
                reply(c, op, 0, ERROR_NOT_ENOUGH_MEMORY);
                return;
            }
            queue->classes.insert(b);
        } else if (b == 0) {
            queue->classes.clear();
        } else {
            queue->classes.erase(b);
        }
        reply(c, op, 1, ERROR_SUCCESS);
        return;
    }
    default:
        log("process %d sent an unknown request %u", static_cast<int>(c.pid), op);
        reply(c, op, 0, ERROR_NOT_SUPPORTED);
        return;
    }
}

void EventManagerDaemon::Impl::handlePublish(Connection& c, const unsigned char* message,
                                             size_t length, bool answered) {
    const int pid = static_cast<int>(c.pid);
    if (!c.pubQueueOpen) {
        log("refused a message of process %d: it has no publisher queue", pid);
        answerPublish(c, answered, 0, ERROR_INVALID_HANDLE);
        return;
    }
    if (length > kEvmMaxMessage) {
        log("refused a message of %zu bytes from process %d: longer than %u bytes", length, pid,
            kEvmMaxMessage);
        answerPublish(c, answered, 0, ERROR_INSUFFICIENT_BUFFER);
        return;
    }
    if (length < kEvmHeaderSize) {
        log("refused a message of %zu bytes from process %d: shorter than its header", length,
            pid);
        answerPublish(c, answered, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    const uint32_t eventId = readWord(message);
    const uint32_t size = readWord(message + 8);
    if (static_cast<uint64_t>(size) + kEvmHeaderSize != length) {
        log("refused a message of %zu bytes from process %d: its header gives %u bytes after "
            "the header",
            length, pid, size);
        answerPublish(c, answered, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    if (length > c.pubMaxMessageSize) {
        log("refused a message of %zu bytes from process %d: its publisher queue takes at most "
            "%u bytes",
            length, pid, c.pubMaxMessageSize);
        answerPublish(c, answered, 0, ERROR_INSUFFICIENT_BUFFER);
        return;
    }

    std::shared_ptr<Message> copy = std::make_shared<Message>();
    copy->bytes.assign(message, message + length);
    const uint32_t eventClass = eventId / 1000;
    c.heldTargets.clear();
    for (auto& entry : m_connections) {
        Connection& queue = *entry.second;
        if (queue.role != Queue || queue.closing || !queue.classes.count(eventClass)) continue;
        if (hasRoom(queue, length)) {
            enqueue(queue, copy);
        } else {
            c.heldTargets.push_back(queue.queueId);
        }
    }
    if (c.heldTargets.empty()) {
        answerPublish(c, answered, 1, ERROR_SUCCESS);
        return;
    }
    c.holding = true;
    c.heldAnswered = answered;
    c.heldMessage = copy;
    c.holdDeadline = monotonicMs() + kFlowControlHoldMs;
}

void EventManagerDaemon::Impl::progressHold(Connection& c, uint64_t now) {
    const size_t length = c.heldMessage->bytes.size();
    std::vector<uint32_t> stillFull;
    for (uint32_t id : c.heldTargets) {
        Connection* queue = queueById(id);
        if (!queue) continue;  // gone meanwhile: no longer a subscriber
        if (hasRoom(*queue, length)) {
            enqueue(*queue, c.heldMessage);
        } else {
            stillFull.push_back(id);
        }
    }
    if (!stillFull.empty() && now < c.holdDeadline) {
        c.heldTargets.swap(stillFull);
        return;
    }
    for (uint32_t id : stillFull) {
        if (Connection* queue = queueById(id)) cutOff(*queue, kFlowControlHoldMs);
    }
    c.holding = false;
    c.heldMessage.reset();
    c.heldTargets.clear();
    answerPublish(c, c.heldAnswered, 1, ERROR_SUCCESS);
}

void EventManagerDaemon::Impl::answerPublish(Connection& c, bool answered, uint32_t result,
                                             uint32_t error) {
    // A post is never answered: its writer checked what the daemon checks, so a refusal here
    // comes from a client that did not, and the log line is all that is left of it.
    if (answered) reply(c, kEvmOpPublish, result, error);
}

bool EventManagerDaemon::Impl::hasRoom(const Connection& queue, size_t length) const {
    return queue.outbox.size() < queue.quotaMessages &&
           queue.outboxBytes + length <= kReadQueueQuotaBytes;
}

void EventManagerDaemon::Impl::enqueue(Connection& queue, const MessagePtr& message) {
    queue.outbox.push_back(message);
    queue.outboxBytes += message->bytes.size();
    // Sent when the frames read in this turn are routed, several in one call.
    if (!queue.flushDue) {
        queue.flushDue = true;
        m_flushDue.push_back(queue.fd);
    }
}

void EventManagerDaemon::Impl::flushDueOutboxes() {
    for (int fd : m_flushDue) {
        auto found = m_connections.find(fd);
        if (found == m_connections.end()) continue;
        Connection& queue = *found->second;
        queue.flushDue = false;
        if (!queue.closing) flushOutbox(queue);
    }
    m_flushDue.clear();
}

void EventManagerDaemon::Impl::flushOutbox(Connection& queue) {
    const size_t kBatch = 64;
    struct mmsghdr batch[kBatch];
    struct iovec parts[kBatch];
    while (!queue.outbox.empty()) {
        const size_t count = queue.outbox.size() < kBatch ? queue.outbox.size() : kBatch;
        memset(batch, 0, sizeof(batch[0]) * count);
        for (size_t i = 0; i < count; ++i) {
            const MessagePtr& message = queue.outbox[i];
            parts[i].iov_base = const_cast<unsigned char*>(message->bytes.data());
            parts[i].iov_len = message->bytes.size();
            batch[i].msg_hdr.msg_iov = &parts[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(queue.fd, batch, static_cast<unsigned>(count),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            closeConnection(queue);
            return;
        }
        for (int i = 0; i < sent; ++i) {
            queue.outboxBytes -= queue.outbox.front()->bytes.size();
            queue.outbox.pop_front();
        }
        if (static_cast<size_t>(sent) < count) return;  // the socket is full: wait for POLLOUT
    }
}

void EventManagerDaemon::Impl::cutOff(Connection& queue, uint64_t heldMs) {
    log("read queue %u of process %d cut off: %zu messages (%zu bytes) waiting, no room made "
        "for %u ms",
        queue.queueId, static_cast<int>(queue.pid), queue.outbox.size(), queue.outboxBytes,
        static_cast<unsigned>(heldMs));
    closeConnection(queue);
}

void EventManagerDaemon::Impl::reply(Connection& c, uint32_t op, uint32_t result, uint32_t error,
                                     uint32_t value) {
    // What earlier frames queued goes out first, so that a client that has its answer finds the
    // messages it posted before the request already on their way to the readers.
    flushDueOutboxes();
    c.pendingReply = {op, result, error, value};
    c.replyPending = true;
    flushReply(c);
}

void EventManagerDaemon::Impl::flushReply(Connection& c) {
    const ssize_t sent =
        ::send(c.fd, &c.pendingReply, sizeof c.pendingReply, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof c.pendingReply)) {
        c.replyPending = false;
        return;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // The client is gone: nobody waits for the answer any more, but the messages it posted
    // before it went are still routed, up to the end of what it sent.
    c.replyPending = false;
}

void EventManagerDaemon::Impl::closeConnection(Connection& c) {
    if (c.closing) return;
    c.closing = true;
    // Its subscriptions end with it; held publishes drop it at their next turn.
    c.classes.clear();
    c.outbox.clear();
    c.outboxBytes = 0;
    ::shutdown(c.fd, SHUT_RDWR);
}

EventManagerDaemon::Impl::Connection* EventManagerDaemon::Impl::queueById(uint32_t id) {
    for (auto& entry : m_connections) {
        Connection& c = *entry.second;
        if (c.role == Queue && c.queueId == id && !c.closing) return &c;
    }
    return nullptr;
}

// ---- The public face -----------------------------------------------------------------------

EventManagerDaemon::EventManagerDaemon() : m_impl(new Impl) {}
EventManagerDaemon::~EventManagerDaemon() { delete m_impl; }
void EventManagerDaemon::setBusyPoll(unsigned microseconds) {
    m_impl->busyPollUs = microseconds < kMaxBusyPollUs ? microseconds : kMaxBusyPollUs;
}
void EventManagerDaemon::setLogSink(LogSink sink, void* context) {
    m_impl->logSink = sink;
    m_impl->logContext = context;
}
EventManagerDaemon::OpenResult EventManagerDaemon::open(const std::string& socketPath) {
    return m_impl->open(socketPath);
}
bool EventManagerDaemon::run() { return m_impl->run(); }
void EventManagerDaemon::requestStop() { m_impl->requestStop(); }
const std::string& EventManagerDaemon::socketPath() const { return m_impl->path; }

}  // namespace platform
