// The bus daemon's loop and routing: one poll loop over non-blocking sockets serves every
// connection; a message is validated, queued for each read queue subscribed to its class and,
// when it came as a publish rather than a post, acknowledged. What waits in a read queue is
// charged to its publisher; a publisher over its share of a queue is held (flow control: nothing
// more is read from it) until the reader makes room or the hold time runs out, and then its
// message is refused there and the publisher told. A reader that takes nothing for the stall
// time is cut off.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "evmdimpl.h"

namespace platform {

using namespace detail;

namespace {

// Memory is given back to the system once every queue is empty after this much waited.
const size_t kGiveBackAfterBytes = 1024 * 1024;
// A ring larger than this is freed when its queue empties.
const size_t kKeptRing = 64;

// A receive takes up to kReadBatch frames of a client, each into kFrameRoom bytes (one more
// than the longest request, so that a longer frame shows as such), and a turn of the loop up to
// kBatchesPerTurn receives of one client.
const unsigned kReadBatch = 16;
const size_t kFrameRoom = kEvmMaxRequest + 1;
const int kBatchesPerTurn = 4;

uint64_t monotonicUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

uint64_t monotonicMs() { return monotonicUs() / 1000u; }

uint32_t readWord(const unsigned char* bytes) {
    uint32_t value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

const char* roleName(EventManagerDaemon::Impl::Role role) {
    switch (role) {
    case EventManagerDaemon::Impl::Control: return "process connection";
    case EventManagerDaemon::Impl::Queue: return "read queue";
    default: return "connection";
    }
}

// The position of eventClass in the sorted classes, or where it would go.
size_t classPosition(const evmd::Array<uint32_t>& classes, uint32_t eventClass) {
    size_t low = 0;
    size_t high = classes.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (classes[middle] < eventClass) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

bool subscribes(const evmd::Array<uint32_t>& classes, uint32_t eventClass) {
    const size_t at = classPosition(classes, eventClass);
    return at < classes.size() && classes[at] == eventClass;
}

}  // namespace

EventManagerDaemon::Impl::Connection::~Connection() {
    while (!outbox.empty()) {
        Message::release(outbox.front().message);
        outbox.pop();
    }
    Message::release(heldMessage);
    delete[] unread;
}

EventManagerDaemon::Impl::Impl() {
    for (Connection*& slot : m_slots) slot = nullptr;
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = wake[0];
        m_wakeWrite = wake[1];
    }
}

EventManagerDaemon::Impl::~Impl() {
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        if (!m_slots[slot]) continue;
        ::close(m_slots[slot]->fd);
        delete m_slots[slot];
        m_slots[slot] = nullptr;
    }
    closeListener();
    if (m_spareFd >= 0) ::close(m_spareFd);
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
    delete[] m_frames;
    stopLog();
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
    startLog();
    // Fixed room for every connection there can be, so that the loop itself never allocates.
    if (!m_frames) m_frames = new (std::nothrow) unsigned char[kReadBatch * kFrameRoom];
    if (!m_flushDue.reserve(kMaxConnections) || !m_heldOrder.reserve(kMaxConnections) ||
        !m_frames) {
        log("not enough memory to serve");
        stopLog();
        return false;
    }
    const unsigned kFixed = 3;  // the wake pipe, the listener, standard error
    struct pollfd polled[kMaxConnections + kFixed];
    unsigned order[kMaxConnections];
    uint64_t nextSummaries = 0;
    bool served = true;
    while (!m_stop.load()) {
        unsigned count = 0;
        polled[0] = {m_wakeRead, POLLIN, 0};
        polled[1] = {m_listenPaused ? -1 : m_listenFd, POLLIN, 0};
        polled[2] = {logWaiting() ? logPollFd() : -1, POLLOUT, 0};
        uint64_t nearest = m_listenPaused ? m_listenRetryAt : 0;
        bool summariesDue = false;
        for (unsigned slot = 0; slot < m_slotCount; ++slot) {
            Connection* c = m_slots[slot];
            if (!c) continue;
            short events = 0;
            // A held publisher sends nothing more until its answer; a queue connection is
            // watched for its end (and for frames it must not send).
            if (c->role == Queue || (!c->holding && !c->replyPending)) events |= POLLIN;
            if (c->replyPending || c->noticeError || !c->outbox.empty()) events |= POLLOUT;
            if (c->holding && (nearest == 0 || c->holdDeadline < nearest)) nearest = c->holdDeadline;
            if (!c->outbox.empty()) {
                const uint64_t stallEnd = c->stalledSince + limits.stallMs;
                if (nearest == 0 || stallEnd < nearest) nearest = stallEnd;
            }
            for (const LogBudget& budget : c->budgets) summariesDue |= budget.suppressed != 0;
            // A held publisher is not polled at all: its hang-up would be reported without being
            // asked for and wake the loop again and again until the hold ends.
            polled[kFixed + count] = {c->holding ? -1 : c->fd, events, 0};
            order[count++] = slot;
        }
        for (const LogBudget& budget : m_globalBudgets) summariesDue |= budget.suppressed != 0;
        if (summariesDue) {
            if (nextSummaries == 0) nextSummaries = monotonicMs() + kLogIntervalMs;
            if (nearest == 0 || nextSummaries < nearest) nearest = nextSummaries;
        }
        int timeout = -1;
        if (nearest) {
            const uint64_t now = monotonicMs();
            timeout = nearest <= now ? 0 : static_cast<int>(nearest - now);
        }
        if (turnHook && turnMaxSleepMs != 0 && (timeout < 0 || static_cast<unsigned>(timeout) > turnMaxSleepMs)) {
            timeout = static_cast<int>(turnMaxSleepMs);
        }
        const int ready = ::poll(polled, kFixed + count, timeout);
        if (ready < 0 && errno != EINTR) {
            log("poll failed: %s", strerror(errno));
            served = false;
            break;
        }
        if (ready > 0) {
            if (polled[0].revents) {
                char drain[64];
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {
                }
            }
            if (m_stop.load()) break;
            if (polled[2].revents) drainLog();
            if (polled[1].revents & POLLIN) accept();
            for (unsigned i = 0; i < count; ++i) {
                const short revents = polled[kFixed + i].revents;
                if (!revents) continue;
                Connection* c = m_slots[order[i]];
                if (!c || c->closing) continue;
                if (revents & POLLOUT) {
                    if (c->replyPending) flushReply(*c);
                    if (c->noticeError) flushNotice(*c);
                    if (!c->outbox.empty()) flushOutbox(*c);
                }
                if (!c->closing && (revents & (POLLIN | POLLHUP | POLLERR))) readFrom(*c);
            }
        }
        flushDueOutboxes();
        const uint64_t now = monotonicMs();
        // Readers that took nothing for the stall time go first: a publisher held for one of
        // them then moves on at once.
        checkStalls(now);
        // Held publishes move on when room was made, or when their hold time is over; the
        // publisher held longest is served first.
        for (size_t i = 0; i < m_heldOrder.size();) {
            Connection* c = m_slots[m_heldOrder[i]];
            if (c && !c->closing && c->holding) progressHold(*c, now);
            if (!c || c->closing || !c->holding) {
                m_heldOrder.erase(i);
            } else {
                ++i;
            }
        }
        // Frames read ahead of a hold or of an unsent answer go on where those ended.
        for (unsigned slot = 0; slot < m_slotCount; ++slot) {
            Connection* c = m_slots[slot];
            if (c && c->unread && !c->closing && !c->holding && !c->replyPending) readFrom(*c);
        }
        flushDueOutboxes();
        if (m_listenPaused && now >= m_listenRetryAt) m_listenPaused = false;
        if (nextSummaries != 0 && now >= nextSummaries) {
            nextSummaries = 0;
            flushAllSummaries(now);
        }
        removeClosed();
        giveMemoryBack();
        if (turnHook) reportTurn();
    }
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        if (!m_slots[slot]) continue;
        ::close(m_slots[slot]->fd);
        delete m_slots[slot];
        m_slots[slot] = nullptr;
    }
    m_slotCount = 0;
    m_connectionCount = 0;
    delete[] m_frames;
    m_frames = nullptr;
    closeListener();
    stopLog();
    return served;
}

void EventManagerDaemon::Impl::removeClosed() {
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        Connection* c = m_slots[slot];
        if (!c || !c->closing) continue;
        flushLogSummaries(*c, 0);
        const unsigned id = c->role == Queue ? c->queueId : c->number;
        if (!c->closeReason) {
            logFor(nullptr, kClosed, "%s %u of process %d closed", roleName(c->role), id,
                   static_cast<int>(c->pid));
        } else if (*c->closeReason) {
            logFor(nullptr, kClosed, "%s %u of process %d closed: %s", roleName(c->role), id,
                   static_cast<int>(c->pid), c->closeReason);
        }
        ::close(c->fd);
        delete c;
        m_slots[slot] = nullptr;
        --m_connectionCount;
        // A descriptor is free again.
        m_listenPaused = false;
    }
    while (m_slotCount > 0 && !m_slots[m_slotCount - 1]) --m_slotCount;
}

void EventManagerDaemon::Impl::giveMemoryBack() {
    if (m_bytesWaiting != 0 || m_peakWaiting < kGiveBackAfterBytes) return;
    m_peakWaiting = 0;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void EventManagerDaemon::Impl::readFrom(Connection& c) {
    // A held publisher's next frames wait for the end of its hold, and a request's for its
    // answer to be sent, whatever the poll reported (a hang-up comes unasked): the held message
    // and the unsent answer must not be overwritten by the next one.
    if (c.holding || c.replyPending) return;
    if (c.unread) {
        handleUnread(c);
        if (c.unread || c.closing || c.holding || c.replyPending) return;
    }
    // One receive takes what the client has sent, up to a batch: a client that sends one message
    // and waits for the answer costs one call, and one that posts without waiting is served many
    // messages a call. A few batches per turn, so that no client takes the loop for itself.
    struct mmsghdr frames[kReadBatch];
    struct iovec parts[kReadBatch];
    for (int batch = 0; batch < kBatchesPerTurn; ++batch) {
        memset(frames, 0, sizeof frames);
        for (unsigned i = 0; i < kReadBatch; ++i) {
            parts[i].iov_base = m_frames + i * kFrameRoom;
            parts[i].iov_len = kFrameRoom;
            frames[i].msg_hdr.msg_iov = &parts[i];
            frames[i].msg_hdr.msg_iovlen = 1;
        }
        // With MSG_TRUNC each length is the frame's as sent, also when it did not fit.
        const int count = ::recvmmsg(c.fd, frames, kReadBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            closeConnection(c, "its socket failed");
            return;
        }
        for (int i = 0; i < count; ++i) {
            const size_t length = frames[i].msg_len;
            if (length == 0) {
                // The client closed it, or sent an empty frame, which no request is.
                closeConnection(c);
                return;
            }
            const size_t kept = length < kFrameRoom ? length : kFrameRoom;
            handleRequest(c, m_frames + i * kFrameRoom, length, kept);
            if (c.closing || c.role == Queue) return;
            // The rest of the receive waits for the end of the hold or for the answer to leave.
            if (c.holding || c.replyPending) {
                if (i + 1 < count) keepUnread(c, frames, i + 1, count);
                return;
            }
        }
        if (count < static_cast<int>(kReadBatch)) return;  // nothing more was waiting
    }
}

bool EventManagerDaemon::Impl::keepUnread(Connection& c, const struct mmsghdr* frames, int from,
                                          int count) {
    size_t bytes = 0;
    for (int i = from; i < count; ++i) {
        const size_t length = frames[i].msg_len;
        bytes += 8 + (length < kFrameRoom ? length : kFrameRoom);
    }
    c.unread = new (std::nothrow) unsigned char[bytes];
    if (!c.unread) {
        logFor(&c, kOutOfMemory,
               "closed process connection %u of process %d: no memory for %d frames it sent",
               c.number, static_cast<int>(c.pid), count - from);
        closeConnection(c, "");
        return false;
    }
    size_t at = 0;
    for (int i = from; i < count; ++i) {
        const uint32_t length = frames[i].msg_len;
        const uint32_t kept = length < kFrameRoom ? length : static_cast<uint32_t>(kFrameRoom);
        memcpy(c.unread + at, &length, 4);
        memcpy(c.unread + at + 4, &kept, 4);
        memcpy(c.unread + at + 8, m_frames + i * kFrameRoom, kept);
        at += 8 + kept;
    }
    c.unreadLength = bytes;
    c.unreadNext = 0;
    return true;
}

void EventManagerDaemon::Impl::handleUnread(Connection& c) {
    while (c.unreadNext < c.unreadLength && !c.closing && !c.holding && !c.replyPending) {
        const unsigned char* frame = c.unread + c.unreadNext;
        const uint32_t length = readWord(frame);
        const uint32_t kept = readWord(frame + 4);
        c.unreadNext += 8 + kept;
        if (length == 0) {
            closeConnection(c);
            break;
        }
        handleRequest(c, frame + 8, length, kept);
    }
    if (c.closing || c.unreadNext >= c.unreadLength) {
        delete[] c.unread;
        c.unread = nullptr;
        c.unreadLength = 0;
        c.unreadNext = 0;
    }
}

void EventManagerDaemon::Impl::handleRequest(Connection& c, const unsigned char* frame,
                                             size_t length, size_t kept) {
    if (c.role == Queue) {
        log("read queue %u of process %d sent a frame of %zu bytes", c.queueId,
            static_cast<int>(c.pid), length);
        closeConnection(c, "a read queue sends nothing");
        return;
    }
    if (length < sizeof(EvmRequestHead)) {
        log("%s %u of process %d sent a frame of %zu bytes, too short for a request",
            roleName(c.role), c.number, static_cast<int>(c.pid), length);
        closeConnection(c, "a frame too short for a request");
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
        c.quotaMessages = (b != 0 && b < limits.queueMessages) ? b : limits.queueMessages;
        // 0 (from a client that gives none): whatever the bus carries.
        c.maxMessage = a != 0 && a < kEvmMaxMessage ? a : kEvmMaxMessage;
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
    case kEvmOpUnsubscribe:
        handleSubscription(c, op, a, b);
        return;
    default:
        logFor(&c, kRefusedRequest, "process %d sent an unknown request %u",
               static_cast<int>(c.pid), op);
        reply(c, op, 0, ERROR_NOT_SUPPORTED);
        return;
    }
}

void EventManagerDaemon::Impl::handleSubscription(Connection& c, uint32_t op, uint32_t queueId,
                                                  uint32_t eventClass) {
    Connection* queue = queueById(queueId);
    if (!queue) {
        // An id handed out before belongs to a queue that is gone: nothing is left to cancel,
        // and nothing can be subscribed any more.
        const bool known = queueId != 0 && queueId < m_nextQueueId;
        if (op == kEvmOpUnsubscribe && known) {
            reply(c, op, 1, ERROR_SUCCESS);
        } else {
            reply(c, op, 0, known ? ERROR_PIPE_NOT_CONNECTED : ERROR_INVALID_HANDLE);
        }
        return;
    }
    const int pid = static_cast<int>(c.pid);
    if (queue->pid != c.pid) {
        logFor(&c, kRefusedRequest,
               "refused a subscription request of process %d for read queue %u of process %d",
               pid, queueId, static_cast<int>(queue->pid));
        reply(c, op, 0, ERROR_INVALID_HANDLE);
        return;
    }
    if (op == kEvmOpUnsubscribe) {
        if (eventClass == 0) {
            queue->classes.release();
        } else {
            const size_t at = classPosition(queue->classes, eventClass);
            if (at < queue->classes.size() && queue->classes[at] == eventClass) {
                queue->classes.erase(at);
            }
        }
        reply(c, op, 1, ERROR_SUCCESS);
        return;
    }
    if (eventClass == 0) {
        reply(c, op, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    if (eventClass > kMaxEventClass) {
        logFor(&c, kRefusedRequest,
               "refused a subscription of read queue %u of process %d to class %u: no event "
               "identifier has a class above %u",
               queueId, pid, eventClass, kMaxEventClass);
        reply(c, op, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    const size_t at = classPosition(queue->classes, eventClass);
    if (at < queue->classes.size() && queue->classes[at] == eventClass) {
        reply(c, op, 1, ERROR_SUCCESS);
        return;
    }
    if (queue->classes.size() >= kMaxClassesPerQueue) {
        logFor(&c, kRefusedRequest,
               "refused a subscription of read queue %u of process %d: it has %u classes already",
               queueId, pid, kMaxClassesPerQueue);
        reply(c, op, 0, ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    if (!queue->classes.insert(at, eventClass)) {
        logFor(&c, kOutOfMemory,
               "refused a subscription of read queue %u of process %d: out of memory", queueId,
               pid);
        reply(c, op, 0, ERROR_OUTOFMEMORY);
        return;
    }
    reply(c, op, 1, ERROR_SUCCESS);
}

void EventManagerDaemon::Impl::handlePublish(Connection& c, const unsigned char* bytes,
                                             size_t length, bool answered) {
    const int pid = static_cast<int>(c.pid);
    if (!c.pubQueueOpen) {
        logFor(&c, kRefusedMessage, "refused a message of process %d: it has no publisher queue",
               pid);
        answerPublish(c, answered, 0, ERROR_INVALID_HANDLE);
        return;
    }
    if (length > kEvmMaxMessage) {
        logFor(&c, kRefusedMessage,
               "refused a message of %zu bytes from process %d: longer than %u bytes", length,
               pid, kEvmMaxMessage);
        answerPublish(c, answered, 0, ERROR_INSUFFICIENT_BUFFER);
        return;
    }
    if (length < kEvmHeaderSize) {
        logFor(&c, kRefusedMessage,
               "refused a message of %zu bytes from process %d: shorter than its header", length,
               pid);
        answerPublish(c, answered, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    const uint32_t eventId = readWord(bytes);
    const uint32_t size = readWord(bytes + 8);
    if (static_cast<uint64_t>(size) + kEvmHeaderSize != length) {
        logFor(&c, kRefusedMessage,
               "refused a message of %zu bytes from process %d: its header gives %u bytes after "
               "the header",
               length, pid, size);
        answerPublish(c, answered, 0, ERROR_INVALID_PARAMETER);
        return;
    }
    if (length > c.pubMaxMessageSize) {
        logFor(&c, kRefusedMessage,
               "refused a message of %zu bytes from process %d: its publisher queue takes at "
               "most %u bytes",
               length, pid, c.pubMaxMessageSize);
        answerPublish(c, answered, 0, ERROR_INSUFFICIENT_BUFFER);
        return;
    }

    const uint32_t eventClass = eventId / 1000;
    Message* message = nullptr;  // made for the first subscriber
    uint32_t error = 0;          // the first refusal at any queue
    uint32_t notice = 0;         // the first one that the writer of a post is told of
    c.heldTargets.clear();
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        Connection* queue = m_slots[slot];
        if (!queue || queue->role != Queue || queue->closing) continue;
        if (!subscribes(queue->classes, eventClass)) continue;
        if (length > queue->maxMessage) {
            ++queue->tooLong;
            logFor(&c, kRefusedMessage,
                   "refused a message of %zu bytes from process %d for read queue %u of process "
                   "%d: the queue takes at most %u bytes (%u refused there)",
                   length, pid, queue->queueId, static_cast<int>(queue->pid), queue->maxMessage,
                   queue->tooLong);
            if (!error) error = ERROR_INSUFFICIENT_BUFFER;
            if (!notice) notice = ERROR_INSUFFICIENT_BUFFER;
            continue;
        }
        if (!message) {
            message = Message::create(bytes, length);
            if (!message) {
                logFor(&c, kOutOfMemory,
                       "refused a message of %zu bytes from process %d: out of memory", length,
                       pid);
                answerRouted(c, answered, ERROR_OUTOFMEMORY, ERROR_OUTOFMEMORY);
                return;
            }
        }
        const Admission admission = admit(*queue, c, message);
        if (admission == Admitted) continue;
        if (admission == NoMemory) {
            if (!error) error = ERROR_OUTOFMEMORY;
            if (!notice) notice = ERROR_OUTOFMEMORY;
            continue;
        }
        // No room within its share: refused at once while a run of refusals there lasts (the
        // writer of a post was told at its start), otherwise held.
        const Charge* charge = chargeOf(*queue, c.number);
        if (charge && charge->refusing) {
            refuseAt(c, *queue, 0);
            if (!error) error = ERROR_NOT_ENOUGH_QUOTA;
            continue;
        }
        const Target target = {slot, queue->queueId};
        if (!c.heldTargets.push(target)) {
            logFor(&c, kOutOfMemory,
                   "refused a message of %zu bytes from process %d for read queue %u: out of "
                   "memory",
                   length, pid, queue->queueId);
            if (!error) error = ERROR_OUTOFMEMORY;
            if (!notice) notice = ERROR_OUTOFMEMORY;
        }
    }
    if (!c.heldTargets.empty()) {
        c.heldError = error;
        c.heldNotice = notice;
        hold(c, answered, message);  // takes the reference
        return;
    }
    Message::release(message);
    answerRouted(c, answered, error, notice);
}

void EventManagerDaemon::Impl::hold(Connection& c, bool answered, Message* message) {
    const uint64_t now = monotonicMs();
    c.holding = true;
    c.heldAnswered = answered;
    c.heldMessage = message;
    c.heldSince = now;
    c.holdDeadline = now + limits.holdMs;
    // Room for every connection was reserved at the start.
    m_heldOrder.push(c.slot);
}

void EventManagerDaemon::Impl::progressHold(Connection& c, uint64_t now) {
    size_t kept = 0;
    for (size_t i = 0; i < c.heldTargets.size(); ++i) {
        const Target target = c.heldTargets[i];
        Connection* queue = queueAt(target);
        if (!queue) continue;  // gone meanwhile: no longer a subscriber
        const Admission admission = admit(*queue, c, c.heldMessage);
        if (admission == Admitted) continue;
        if (admission == NoMemory) {
            if (!c.heldError) c.heldError = ERROR_OUTOFMEMORY;
            if (!c.heldNotice) c.heldNotice = ERROR_OUTOFMEMORY;
            continue;
        }
        c.heldTargets[kept++] = target;
    }
    while (c.heldTargets.size() > kept) c.heldTargets.erase(c.heldTargets.size() - 1);
    if (!c.heldTargets.empty() && now < c.holdDeadline) return;
    for (size_t i = 0; i < c.heldTargets.size(); ++i) {
        if (Connection* queue = queueAt(c.heldTargets[i])) {
            const bool runStarts = refuseAt(c, *queue, now - c.heldSince);
            if (!c.heldError) c.heldError = ERROR_NOT_ENOUGH_QUOTA;
            if (runStarts && !c.heldNotice) c.heldNotice = ERROR_NOT_ENOUGH_QUOTA;
        }
    }
    endHold(c);
}

void EventManagerDaemon::Impl::endHold(Connection& c) {
    c.holding = false;
    Message::release(c.heldMessage);
    c.heldMessage = nullptr;
    c.heldTargets.clear();
    const uint32_t error = c.heldError;
    const uint32_t notice = c.heldNotice;
    c.heldError = 0;
    c.heldNotice = 0;
    answerRouted(c, c.heldAnswered, error, notice);
}

bool EventManagerDaemon::Impl::refuseAt(Connection& publisher, Connection& queue, uint64_t heldMs) {
    Charge* charge = chargeOf(queue, publisher.number);
    if (!charge) {
        const Charge fresh = {publisher.number, 0, 0, 0, 0};
        if (!queue.charges.push(fresh)) return true;  // no record of the run: it starts again
        charge = &queue.charges[queue.charges.size() - 1];
    }
    ++charge->refused;
    if (charge->refusing) return false;
    charge->refusing = 1;
    logFor(&publisher, kOverShare,
           "held process %d for %u ms: its share of read queue %u of process %d stays full (%u "
           "messages, %u bytes of its own waiting there); its messages there are refused until "
           "the reader makes room",
           static_cast<int>(publisher.pid), static_cast<unsigned>(heldMs), queue.queueId,
           static_cast<int>(queue.pid), charge->messages, charge->bytes);
    return true;
}

void EventManagerDaemon::Impl::answerPublish(Connection& c, bool answered, uint32_t result,
                                             uint32_t error) {
    // A post is never answered: its writer checked what the daemon checks, so a refusal here
    // comes from a client that did not, and the log line is all that is left of it.
    if (answered) reply(c, kEvmOpPublish, result, error);
}

void EventManagerDaemon::Impl::answerRouted(Connection& c, bool answered, uint32_t error,
                                            uint32_t notice) {
    if (answered) {
        reply(c, kEvmOpPublish, error ? 0 : 1, error);
    } else if (notice) {
        // What no writer can check itself (the readers' queues): the writer of a post learns of
        // its refusal at its next write, once per run of refusals at a full share, so that a
        // reader that stays stuck costs it one failed write, not every other one.
        notify(c, notice);
    }
}

void EventManagerDaemon::Impl::notify(Connection& c, uint32_t error) {
    if (c.noticeError == 0) c.noticeError = error;
    ++c.noticeCount;
    flushNotice(c);
}

void EventManagerDaemon::Impl::flushNotice(Connection& c) {
    if (c.noticeError == 0) return;
    const EvmReply notice = {kEvmOpPost, 0, c.noticeError, c.noticeCount};
    const ssize_t sent = ::send(c.fd, &notice, sizeof notice, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Sent, or the client is gone and nobody is left to tell.
    c.noticeError = 0;
    c.noticeCount = 0;
}

EventManagerDaemon::Impl::Charge* EventManagerDaemon::Impl::chargeOf(Connection& queue,
                                                                     unsigned publisher) {
    for (Charge& charge : queue.charges) {
        if (charge.publisher == publisher) return &charge;
    }
    return nullptr;
}

bool EventManagerDaemon::Impl::withinShare(Connection& queue, const Charge* charge,
                                           size_t length) const {
    const size_t mine = charge ? charge->messages : 0;
    const size_t mineBytes = charge ? charge->bytes : 0;
    const size_t othersMessages = queue.outbox.size() - mine;
    const size_t othersBytes = queue.outboxBytes - mineBytes;
    // Half of what the others leave free, never less than the floor.
    size_t shareMessages = (queue.quotaMessages - othersMessages) / 2;
    size_t shareBytes = (limits.queueBytes - othersBytes) / 2;
    if (shareMessages < kPublisherFloorMessages) shareMessages = kPublisherFloorMessages;
    if (shareBytes < kPublisherFloorBytes) shareBytes = kPublisherFloorBytes;
    return mine + 1 <= shareMessages && mineBytes + length <= shareBytes;
}

EventManagerDaemon::Impl::Admission EventManagerDaemon::Impl::admit(Connection& queue,
                                                                    Connection& publisher,
                                                                    Message* message) {
    const size_t length = message->length;
    if (queue.outbox.size() >= queue.quotaMessages ||
        queue.outboxBytes + length > limits.queueBytes) {
        return NoRoom;
    }
    Charge* charge = chargeOf(queue, publisher.number);
    if (!withinShare(queue, charge, length)) return NoRoom;
    if (!charge) {
        const Charge fresh = {publisher.number, 0, 0, 0, 0};
        if (!queue.charges.push(fresh)) return NoMemory;
        charge = &queue.charges[queue.charges.size() - 1];
    }
    const Waiting waiting = {message, publisher.number};
    if (!queue.outbox.push(waiting)) {
        logFor(&publisher, kOutOfMemory,
               "refused a message of %zu bytes from process %d for read queue %u: out of memory",
               length, static_cast<int>(publisher.pid), queue.queueId);
        if (charge->messages == 0 && !charge->refusing) {
            queue.charges.erase(static_cast<size_t>(charge - queue.charges.begin()));
        }
        return NoMemory;
    }
    Message::retain(message);
    if (queue.outbox.size() == 1) queue.stalledSince = monotonicMs();
    ++charge->messages;
    charge->bytes += static_cast<uint32_t>(length);
    if (charge->refusing) {
        logFor(&publisher, kOverShare,
               "process %d reaches read queue %u of process %d again, after %u refused messages",
               static_cast<int>(publisher.pid), queue.queueId, static_cast<int>(queue.pid),
               charge->refused);
        charge->refusing = 0;
        charge->refused = 0;
    }
    queue.outboxBytes += length;
    m_bytesWaiting += length;
    if (m_bytesWaiting > m_peakWaiting) m_peakWaiting = m_bytesWaiting;
    // Sent when the frames read in this turn are routed, several in one call.
    if (!queue.flushDue) {
        queue.flushDue = true;
        m_flushDue.push(queue.slot);  // room for every connection was reserved at the start
    }
    return Admitted;
}

void EventManagerDaemon::Impl::uncharge(Connection& queue, unsigned publisher, size_t length) {
    for (size_t i = 0; i < queue.charges.size(); ++i) {
        Charge& charge = queue.charges[i];
        if (charge.publisher != publisher) continue;
        --charge.messages;
        charge.bytes -= static_cast<uint32_t>(length);
        if (charge.messages == 0 && !charge.refusing) queue.charges.erase(i);
        return;
    }
}

void EventManagerDaemon::Impl::flushDueOutboxes() {
    for (unsigned slot : m_flushDue) {
        Connection* queue = m_slots[slot];
        if (!queue) continue;
        queue->flushDue = false;
        if (!queue->closing) flushOutbox(*queue);
    }
    m_flushDue.clear();
}

void EventManagerDaemon::Impl::flushOutbox(Connection& queue) {
    const size_t kBatch = 64;
    struct mmsghdr batch[kBatch];
    struct iovec parts[kBatch];
    bool moved = false;  // a message went out in this call
    while (!queue.outbox.empty()) {
        const size_t count = queue.outbox.size() < kBatch ? queue.outbox.size() : kBatch;
        memset(batch, 0, sizeof(batch[0]) * count);
        for (size_t i = 0; i < count; ++i) {
            Message* message = queue.outbox.at(i).message;
            parts[i].iov_base = message->bytes;
            parts[i].iov_len = message->length;
            batch[i].msg_hdr.msg_iov = &parts[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(queue.fd, batch, static_cast<unsigned>(count),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                // The socket is full: wait for POLLOUT. What went out counts as progress.
                if (moved) queue.stalledSince = monotonicMs();
                return;
            }
            closeConnection(queue, "its socket failed");
            return;
        }
        moved |= sent > 0;
        for (int i = 0; i < sent; ++i) {
            const Waiting& waiting = queue.outbox.front();
            const size_t length = waiting.message->length;
            uncharge(queue, waiting.publisher, length);
            queue.outboxBytes -= length;
            m_bytesWaiting -= length;
            Message::release(waiting.message);
            queue.outbox.pop();
        }
        if (static_cast<size_t>(sent) < count) {
            if (moved) queue.stalledSince = monotonicMs();
            return;
        }
    }
    queue.outbox.shrinkWhenEmpty(kKeptRing);
    if (queue.charges.empty()) queue.charges.release();
}

void EventManagerDaemon::Impl::checkStalls(uint64_t now) {
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        Connection* queue = m_slots[slot];
        if (!queue || queue->closing || queue->outbox.empty()) continue;
        if (now - queue->stalledSince >= limits.stallMs) cutOff(*queue, now - queue->stalledSince);
    }
}

void EventManagerDaemon::Impl::cutOff(Connection& queue, uint64_t stalledMs) {
    log("read queue %u of process %d cut off: %zu messages (%zu bytes) waiting, nothing taken "
        "for %u ms",
        queue.queueId, static_cast<int>(queue.pid), queue.outbox.size(), queue.outboxBytes,
        static_cast<unsigned>(stalledMs));
    closeConnection(queue, "");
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

void EventManagerDaemon::Impl::closeConnection(Connection& c, const char* reason) {
    if (c.closing) return;
    c.closing = true;
    c.closeReason = reason;
    // Its subscriptions end with it; held publishes drop it at their next turn.
    c.classes.release();
    while (!c.outbox.empty()) {
        const Waiting& waiting = c.outbox.front();
        c.outboxBytes -= waiting.message->length;
        m_bytesWaiting -= waiting.message->length;
        Message::release(waiting.message);
        c.outbox.pop();
    }
    c.outbox.shrinkWhenEmpty(0);
    c.charges.release();
    if (c.holding) {
        c.holding = false;
        Message::release(c.heldMessage);
        c.heldMessage = nullptr;
        c.heldTargets.clear();
    }
    if (c.role == Control) {
        // Its runs of refusals end with it.
        for (unsigned slot = 0; slot < m_slotCount; ++slot) {
            Connection* queue = m_slots[slot];
            if (!queue || queue->role != Queue) continue;
            for (size_t i = 0; i < queue->charges.size(); ++i) {
                Charge& charge = queue->charges[i];
                if (charge.publisher != c.number) continue;
                charge.refusing = 0;
                if (charge.messages == 0) queue->charges.erase(i);
                break;
            }
        }
    }
    ::shutdown(c.fd, SHUT_RDWR);
}

EventManagerDaemon::Impl::Connection* EventManagerDaemon::Impl::queueById(uint32_t id) {
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        Connection* c = m_slots[slot];
        if (c && c->role == Queue && c->queueId == id && !c->closing) return c;
    }
    return nullptr;
}

EventManagerDaemon::Impl::Connection* EventManagerDaemon::Impl::queueAt(const Target& target) {
    Connection* c = target.slot < m_slotCount ? m_slots[target.slot] : nullptr;
    if (!c || c->role != Queue || c->queueId != target.queueId || c->closing) return nullptr;
    return c;
}

// ---- The public face -----------------------------------------------------------------------

EventManagerDaemon::EventManagerDaemon() : m_impl(new Impl) {}
EventManagerDaemon::~EventManagerDaemon() { delete m_impl; }
void EventManagerDaemon::setLimits(const Limits& limits) {
    Limits& kept = m_impl->limits;
    kept = limits;
    auto clamp = [](unsigned value, unsigned low, unsigned high) {
        return value < low ? low : value > high ? high : value;
    };
    kept.queueMessages = clamp(kept.queueMessages, 1, kMaxQueueMessages);
    kept.queueBytes = clamp(kept.queueBytes, kEvmMaxMessage, kMaxQueueBytes);
    kept.holdMs = clamp(kept.holdMs, 1, kMaxHoldMs);
    kept.stallMs = clamp(kept.stallMs, kMinStallMs, kMaxStallMs);
    kept.maxConnections = clamp(kept.maxConnections, 1, kMaxConnections);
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
