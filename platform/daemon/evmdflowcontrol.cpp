// The bus daemon's flow control: what waits in a read queue is charged to its publisher, and a
// publisher may hold at most half of what the others leave free of a queue (never less than its
// floor). A message that finds its publisher over its share holds the publisher (nothing more is
// read from it) until the reader makes room or the hold time runs out; then the message is
// refused there, and so is every further one of that publisher there until its share has room
// again. The first refusal and the end of such a run are logged.
#include "evmdclock.h"
#include "evmdimpl.h"

namespace platform {

using namespace detail;
using evmd::monotonicMs;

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

}  // namespace platform
