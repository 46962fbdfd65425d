// The life of the bus daemon's connections after they were accepted (evmdsocket.cpp): found by
// their queue id, closed with everything they held (their queued messages, their held publish,
// their runs of refusals at other queues) and removed at the end of the loop's turn, with a log
// line that says why.
#include <sys/socket.h>
#include <unistd.h>

#include "evmdimpl.h"

namespace platform {

const char* EventManagerDaemon::Impl::roleName(Role role) {
    switch (role) {
    case Control: return "process connection";
    case Queue: return "read queue";
    default: return "connection";
    }
}

EventManagerDaemon::Impl::Connection::~Connection() {
    while (!outbox.empty()) {
        Message::release(outbox.front().message);
        outbox.pop();
    }
    Message::release(heldMessage);
    delete[] unread;
}

void EventManagerDaemon::Impl::removeClosed() {
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        Connection* c = m_slots[slot];
        if (!c || !c->closing) continue;
        const unsigned id = c->role == Queue ? c->queueId : c->number;
        if (!c->closeReason) {
            logFor(c, kClosed, "%s %u of process %d closed", roleName(c->role), id,
                   static_cast<int>(c->pid));
        } else if (*c->closeReason) {
            logFor(c, kClosed, "%s %u of process %d closed: %s", roleName(c->role), id,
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

}  // namespace platform
