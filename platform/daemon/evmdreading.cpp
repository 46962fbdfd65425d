// The bus daemon's reading of a process connection: one receive takes what the client has sent,
// up to a batch, and each frame goes to its request (evmdrequests.cpp). Frames that a receive
// took behind a request that held the connection or left its answer unsent are kept with the
// connection and handled, in order, before anything more is read from it.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <new>

#include "evmdimpl.h"

namespace platform {

using namespace detail;

void EventManagerDaemon::Impl::readFrom(Connection& c) {
    // A held publisher's next frames wait for the end of its hold, and a request's for its
    // answer to be sent, whatever the poll reported (a hang-up comes unasked): the held message
    // and the unsent answer must not be overwritten by the next one.
    if (c.holding || c.replyPending) return;
    if (c.unread) {
        handleUnread(c);
        if (c.unread || c.closing || c.holding || c.replyPending) return;
    }
    // A client that sends one message and waits for the answer costs one call, and one that
    // posts without waiting is served many messages a call. A few batches per turn, so that no
    // client takes the loop for itself.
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
        uint32_t length = 0;
        uint32_t kept = 0;
        memcpy(&length, frame, 4);
        memcpy(&kept, frame + 4, 4);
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

}  // namespace platform
