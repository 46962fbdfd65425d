// The bus daemon's loop: one poll over the wake pipe, the listener, standard error and every
// connection serves them all without blocking. Each turn reads and routes what came in
// (evmdrequests.cpp), sends what the read queues got (evmddelivery.cpp), cuts off stalled
// readers, moves held publishers on (evmdflowcontrol.cpp), removes closed connections
// (evmdconnections.cpp) and gives memory back once the queues are empty.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <new>

#include "evmdclock.h"
#include "evmdimpl.h"

namespace platform {

using namespace detail;
using evmd::monotonicMs;
using evmd::monotonicUs;

namespace {

// The longest the loop sleeps in one poll.
const int kLongestSleepMs = 1000;

// Memory is given back to the system once every queue is empty after this much waited.
const size_t kGiveBackAfterBytes = 1024 * 1024;

}  // namespace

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
    bool served = true;
    while (!m_stop.load()) {
        unsigned count = 0;
        polled[0] = {m_wakeRead, POLLIN, 0};
        polled[1] = {m_listenPaused ? -1 : m_listenFd, POLLIN, 0};
        polled[2] = {logWaiting() ? logPollFd() : -1, POLLOUT, 0};
        uint64_t nearest = m_listenPaused ? m_listenRetryAt : 0;
        for (unsigned slot = 0; slot < m_slotCount; ++slot) {
            Connection* c = m_slots[slot];
            if (!c) continue;
            short events = 0;
            // A held publisher sends nothing more until its answer; a queue connection is
            // watched for its end (and for frames it must not send).
            if (c->role == Queue || (!c->holding && !c->replyPending)) events |= POLLIN;
            if (c->replyPending || c->noticeError || !c->outbox.empty()) events |= POLLOUT;
            if (c->holding && (nearest == 0 || c->holdDeadline < nearest))
                nearest = c->holdDeadline;
            if (!c->outbox.empty()) {
                const uint64_t stallEnd = c->stalledSince + limits.stallMs;
                if (nearest == 0 || stallEnd < nearest) nearest = stallEnd;
            }
            // A held publisher is not polled at all: its hang-up would be reported without being
            // asked for and wake the loop again and again until the hold ends.
            polled[kFixed + count] = {c->holding ? -1 : c->fd, events, 0};
            order[count++] = slot;
        }
        const uint64_t summariesAt = logSummariesDueAt();
        if (summariesAt != 0 && (nearest == 0 || summariesAt < nearest)) nearest = summariesAt;
        // Never longer than a second: a stop whose wake-up the pipe did not bring (a signal
        // handled only after the poll began, as ThreadSanitizer defers them) is still seen.
        int timeout = kLongestSleepMs;
        if (nearest) {
            const uint64_t now = monotonicMs();
            timeout = nearest <= now
                          ? 0
                          : static_cast<int>(std::min<uint64_t>(nearest - now, kLongestSleepMs));
        }
        if (turnHook && turnMaxSleepMs != 0 &&
            (timeout < 0 || static_cast<unsigned>(timeout) > turnMaxSleepMs)) {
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
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {}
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
        if (summariesAt != 0 && now >= summariesAt) flushAllSummaries(now);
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
    flushAllSummaries(0);
    stopLog();
    return served;
}

void EventManagerDaemon::Impl::giveMemoryBack() {
    if (m_bytesWaiting != 0 || m_peakWaiting < kGiveBackAfterBytes) return;
    m_peakWaiting = 0;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace platform
