// The bus daemon's requests: each frame read from a process connection (evmdreading.cpp)
// checked and carried out: a read queue opened, a publisher queue created or closed, a
// subscription made or cancelled, a message published or posted. A message is checked against
// its header and its publisher queue and then routed to every read queue subscribed to its class
// that takes messages that long (evmdflowcontrol.cpp admits it there or holds its publisher).
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "evmdimpl.h"
#include "platform/littleendian.h"

namespace platform {

using namespace detail;

namespace {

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

void EventManagerDaemon::Impl::handleRequest(Connection& c, const unsigned char* frame,
                                             size_t length, size_t kept) {
    if (c.role == Queue) {
        logFor(&c, kRefusedRequest, "read queue %u of process %d sent a frame of %zu bytes",
               c.queueId, static_cast<int>(c.pid), length);
        closeConnection(c, "a read queue sends nothing");
        return;
    }
    if (length < sizeof(EvmRequestHead)) {
        logFor(&c, kRefusedRequest,
               "%s %u of process %d sent a frame of %zu bytes, too short for a request",
               roleName(c.role), c.number, static_cast<int>(c.pid), length);
        closeConnection(c, "a frame too short for a request");
        return;
    }
    // The head as the client's calls wrote it, in the host's byte order (evmprotocol.h).
    EvmRequestHead head;
    memcpy(&head, frame, sizeof head);
    const uint32_t op = head.op;
    const uint32_t a = head.a;
    const uint32_t b = head.b;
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
    case kEvmOpUnsubscribe: handleSubscription(c, op, a, b); return;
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
               "refused a subscription request of process %d for read queue %u of process %d", pid,
               queueId, static_cast<int>(queue->pid));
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
               "refused a message of %zu bytes from process %d: longer than %u bytes", length, pid,
               kEvmMaxMessage);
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
    // The message's own header: its event identifier and its size after the header.
    const uint32_t eventId = le::read32(bytes);
    const uint32_t size = le::read32(bytes + 8);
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

}  // namespace platform
