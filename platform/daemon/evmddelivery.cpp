// The bus daemon's deliveries: the messages that wait in a read queue go out in batches
// (sendmmsg) when the frames of a turn are routed and whenever its socket has room again; the
// answers to requests and the notices of refused posts go to the process connections, and wait
// for room in their sockets without holding the loop. A reader that takes nothing for the stall
// time while messages wait for it is cut off.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "evmdclock.h"
#include "evmdimpl.h"

namespace platform {

using namespace detail;
using evmd::monotonicMs;

namespace {

// A ring larger than this is freed when its queue empties.
const size_t kKeptRing = 64;

}  // namespace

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
        const int sent =
            ::sendmmsg(queue.fd, batch, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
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

}  // namespace platform
