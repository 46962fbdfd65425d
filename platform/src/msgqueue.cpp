// Read queues of the event manager: each one is a connection of its own to the bus, on which
// the daemon delivers the messages of the queue's subscriptions, one frame per message. The
// handles are numbers from a table, so a stale or foreign handle is recognised, never followed.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>

#include "clock.h"
#include "evmclient.h"
#include "handlehooks.h"
#include "platform/msgqueue.h"

namespace platform {
namespace detail {

namespace {

std::mutex g_queuesLock;
std::unordered_map<uintptr_t, std::shared_ptr<ReadQueue> > g_queues;
// Handle values: a tag in the high bits, never 0 and never INVALID_HANDLE_VALUE, never reused.
uintptr_t g_nextHandle = 0x4D510000u;

// CloseHandle on a queue handle closes the queue, as CloseMsgQueue does; registered with the
// first queue.
bool closeQueueHandle(HANDLE handle, BOOL* result);
std::once_flag g_closerRegistered;

}  // namespace

ReadQueue::~ReadQueue() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<ReadQueue> findQueue(HANDLE handle) {
    std::lock_guard<std::mutex> guard(g_queuesLock);
    auto found = g_queues.find(reinterpret_cast<uintptr_t>(handle));
    if (found == g_queues.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::shared_ptr<ReadQueue>();
    }
    return found->second;
}

HANDLE registerQueue(const std::shared_ptr<ReadQueue>& queue) {
    std::call_once(g_closerRegistered, []() { setForeignHandleCloser(closeQueueHandle); });
    std::lock_guard<std::mutex> guard(g_queuesLock);
    g_nextHandle += 4;
    g_queues[g_nextHandle] = queue;
    return reinterpret_cast<HANDLE>(g_nextHandle);
}

bool unregisterQueue(HANDLE handle) {
    std::shared_ptr<ReadQueue> queue;
    {
        std::lock_guard<std::mutex> guard(g_queuesLock);
        auto found = g_queues.find(reinterpret_cast<uintptr_t>(handle));
        if (found == g_queues.end()) return false;
        queue = found->second;
        g_queues.erase(found);
    }
    // Wakes a reader blocked on the queue; the socket closes with the last reference.
    ::shutdown(queue->fd, SHUT_RDWR);
    return true;
}

namespace {

bool closeQueueHandle(HANDLE handle, BOOL* result) {
    if (!unregisterQueue(handle)) return false;
    *result = TRUE;
    return true;
}

}  // namespace

}  // namespace detail
}  // namespace platform

using namespace platform::detail;

namespace {

// Takes the message at the head of the queue without waiting: 1 when it was copied (its length
// in *bytesRead), 0 when there is none, -1 on failure with the last error set. The daemon never
// delivers more than kEvmMaxMessage bytes, so into a buffer of that size one receive takes the
// message whole; a smaller buffer first looks at its length, so that a message too long for it
// stays queued.
int takeWaitingMessage(ReadQueue& queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead) {
    std::lock_guard<std::timed_mutex> guard(queue.readLock);
    const bool roomForAny = bufferSize >= kEvmMaxMessage;
    const ssize_t length = roomForAny
                               ? ::recv(queue.fd, buffer, bufferSize, MSG_DONTWAIT | MSG_TRUNC)
                               : ::recv(queue.fd, 0, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (length <= 0) {
        // The daemon is gone, or it cut the queue off.
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return -1;
    }
    *bytesRead = static_cast<DWORD>(length);
    if (static_cast<size_t>(length) > bufferSize) {
        // Left in the queue for a read with room for it (taken and cut only when the buffer had
        // room for any message the daemon sends, which it never exceeds).
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return -1;
    }
    if (roomForAny) return 1;
    const ssize_t got = ::recv(queue.fd, buffer, bufferSize, MSG_DONTWAIT);
    if (got <= 0) {
        *bytesRead = 0;
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return -1;
    }
    *bytesRead = static_cast<DWORD>(got);
    return 1;
}

// Sets the queue's receive time limit when it differs from the one in force (under readLock):
// a reader that reads with the same limit again and again sets it once.
bool setReceiveLimit(ReadQueue& queue, DWORD milliseconds) {
    if (queue.receiveLimitMs == milliseconds) return true;
    struct timeval limit = {0, 0};  // no limit
    if (milliseconds != INFINITE) {
        limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
        limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    }
    if (setsockopt(queue.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
    queue.receiveLimitMs = milliseconds;
    return true;
}

// Takes the next message on the real clock, waiting in the receive itself for at most
// timeoutMs: one system call for a message, whether it is there already or comes within the
// wait (two into a buffer smaller than the largest message, which first looks at its length).
// The host's receive limit counts in its clock ticks and may end a little early; the wait then
// goes on until the limit has passed on the monotonic clock. TRUE, or FALSE with the last error
// set (ERROR_TIMEOUT when nothing came).
BOOL receiveMessage(ReadQueue& queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                    DWORD timeoutMs) {
    const uint64_t deadline = timeoutMs == INFINITE ? 0 : realNowMs() + timeoutMs;
    std::unique_lock<std::timed_mutex> guard(queue.readLock, std::try_to_lock);
    bool waitedForLock = false;
    if (!guard.owns_lock()) {
        // Another reader waits or reads on this queue: wait for it within the limit.
        if (timeoutMs == INFINITE) {
            guard.lock();
        } else if (!guard.try_lock_for(std::chrono::milliseconds(timeoutMs))) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        waitedForLock = true;
    }
    const bool roomForAny = bufferSize >= kEvmMaxMessage;
    DWORD waitMs = timeoutMs;
    for (bool fresh = !waitedForLock;; fresh = false) {
        // What is left of the limit; at its end one more look without a wait.
        if (timeoutMs != INFINITE && timeoutMs != 0 && !fresh) {
            const uint64_t now = realNowMs();
            waitMs = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        int flags = MSG_TRUNC;
        if (waitMs == 0) {
            flags |= MSG_DONTWAIT;
        } else if (!setReceiveLimit(queue, waitMs)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Into a buffer with room for any message the daemon sends (it never exceeds
        // kEvmMaxMessage), one receive takes the message whole; a smaller buffer first looks at
        // its length, so that a message too long for it stays queued.
        const ssize_t length = roomForAny ? ::recv(queue.fd, buffer, bufferSize, flags)
                                          : ::recv(queue.fd, 0, 0, flags | MSG_PEEK);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitMs == 0) {
                SetLastError(ERROR_TIMEOUT);
                return FALSE;
            }
            continue;  // the host's limit has passed: the monotonic deadline decides
        }
        if (length <= 0) {
            // The daemon is gone, or it cut the queue off, or the handle was closed meanwhile.
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        *bytesRead = static_cast<DWORD>(length);
        if (static_cast<size_t>(length) > bufferSize) {
            // Left in the queue for a read with room for it (taken and cut only when the buffer
            // had room for any message the daemon sends, which it never exceeds).
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        if (roomForAny) return TRUE;
        const ssize_t got = ::recv(queue.fd, buffer, bufferSize, MSG_DONTWAIT);
        if (got <= 0) {
            *bytesRead = 0;
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        *bytesRead = static_cast<DWORD>(got);
        return TRUE;
    }
}

}  // namespace

HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->createMsgQueue(name, options);
    }
    if (!options || options->dwSize != sizeof(MSGQUEUEOPTIONS) || options->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only the event manager writes into a queue here: unnamed, read by its creator.
    if (name || !options->bReadAccess) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::shared_ptr<ReadQueue> queue = std::make_shared<ReadQueue>();
    queue->fd = connectBus();
    if (queue->fd < 0) return 0;
    queue->maxMessage = options->cbMaxMessage;

    EvmRequestHead head = {kEvmOpOpenQueue, options->cbMaxMessage, options->dwMaxMessages};
    EvmReply reply;
    if (!exchange(queue->fd, head, 0, 0, &reply)) return 0;
    if (reply.result != 1) {
        SetLastError(reply.error);
        return 0;
    }
    queue->queueId = reply.value;
    return registerQueue(queue);
}

BOOL ReadMsgQueue(HANDLE handle, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead, DWORD timeoutMs,
                  DWORD* flags) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->readMsgQueue(handle, buffer, bufferSize, bytesRead, timeoutMs, flags);
    }
    std::shared_ptr<ReadQueue> queue = findQueue(handle);
    if (!queue) return FALSE;
    if (!buffer || !bytesRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *bytesRead = 0;
    if (flags) *flags = 0;
    if (timeoutMs == INFINITE || !platform::detail::isVirtual()) {
        return receiveMessage(*queue, buffer, bufferSize, bytesRead, timeoutMs);
    }

    // On the virtual clock a limited wait never sleeps: a message that is there is taken, and
    // otherwise the clock moves on by the limit.
    for (;;) {
        const int taken = takeWaitingMessage(*queue, buffer, bufferSize, bytesRead);
        if (taken != 0) return taken > 0;
        const DWORD result = waitForQueue(*queue, timeoutMs);
        if (result == WAIT_TIMEOUT) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        if (result != WAIT_OBJECT_0) return FALSE;
    }
}

BOOL CloseMsgQueue(HANDLE handle) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->closeMsgQueue(handle);
    }
    if (!unregisterQueue(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
