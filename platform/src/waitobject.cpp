// Waiting on a handle: the read queues of the event manager are the objects that can be waited
// on. A wait without a limit blocks until a message or the end of the queue's connection; a
// limited wait follows the platform clock, so on the virtual clock it never sleeps.
#include <errno.h>
#include <poll.h>

#include "clock.h"
#include "evmclient.h"
#include "platform/sync.h"

namespace platform {
namespace detail {

namespace {

// 1: ready, 0: not within the time, -1: the poll failed.
int pollReadable(int fd, int timeoutMs) {
    for (;;) {
        struct pollfd waitFor = {fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;  // a limited wait restarts short of its end
        if (ready < 0) return -1;
        return ready > 0 ? 1 : 0;
    }
}

}  // namespace

DWORD waitForQueue(ReadQueue& queue, DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        if (pollReadable(queue.fd, -1) < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    if (isVirtual()) {
        const int ready = pollReadable(queue.fd, 0);
        if (ready < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (ready > 0) return WAIT_OBJECT_0;
        advanceVirtual(milliseconds);
        return WAIT_TIMEOUT;
    }
    const uint64_t deadline = realNowMs() + milliseconds;
    for (;;) {
        const uint64_t now = realNowMs();
        const uint64_t left = now >= deadline ? 0 : deadline - now;
        const int remaining = left > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(left);
        const int ready = pollReadable(queue.fd, remaining);
        if (ready < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (ready > 0) return WAIT_OBJECT_0;
        if (left == 0) return WAIT_TIMEOUT;
    }
}

}  // namespace detail
}  // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    using namespace platform::detail;
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->waitForSingleObject(handle, milliseconds);
    }
    std::shared_ptr<ReadQueue> queue = findQueue(handle);
    if (!queue) return WAIT_FAILED;
    return waitForQueue(*queue, milliseconds);
}
