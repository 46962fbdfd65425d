// Read queues of the event manager: each one is a connection of its own to the bus, on which
// the daemon delivers the messages of the queue's subscriptions, one frame per message. The
// handles are numbers from a table, so a stale or foreign handle is recognised, never followed.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <unordered_map>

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
    std::lock_guard<std::mutex> guard(queue.readLock);
    const bool roomForAny = bufferSize >= kEvmMaxMessage;
    const ssize_t length =
        roomForAny ? ::recv(queue.fd, buffer, bufferSize, MSG_DONTWAIT | MSG_TRUNC)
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

BOOL ReadMsgQueue(HANDLE handle, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                  DWORD timeoutMs, DWORD* flags) {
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

    const uint64_t deadline = timeoutMs == INFINITE ? 0 : realNowMs() + timeoutMs;
    DWORD waitMs = timeoutMs;
    for (bool first = true;; first = false) {
        // A message that is already there is taken without a wait.
        const int taken = takeWaitingMessage(*queue, buffer, bufferSize, bytesRead);
        if (taken != 0) return taken > 0;
        // Nothing there yet (or another reader took it): wait within what is left.
        if (!first && timeoutMs != INFINITE) {
            const uint64_t now = realNowMs();
            waitMs = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD result = waitForQueue(*queue, waitMs);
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
