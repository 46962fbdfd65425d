// What the queue, wait and event-manager calls of this process share: the connection to the
// bus, the request/reply exchange with a bounded wait, the table of read-queue handles, and the
// installed test hook.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/evmprotocol.h"
#include "platform/host_evm.h"
#include "platform/testhooks.h"
#include "platform/types.h"

namespace platform {
namespace detail {

// The calls installed by setEventManagerCalls, or null; always null without the test hooks.
#if TOVREL_TEST_HOOKS
EventManagerCalls* eventManagerCalls();
#else
inline EventManagerCalls* eventManagerCalls() { return nullptr; }
#endif

// Connects a new socket to the bus; -1 with the last-error code set on failure.
int connectBus();
// Sends one request and waits (on the real clock, at most kReplyTimeoutMs) for its reply.
// False with the last-error code set when the connection failed; the caller then drops it.
// *delivered (when given) tells whether the request left: a request that could not even be
// sent has certainly not been carried out. A notice of refused posts that comes before the
// reply is passed over; its error goes to *notice (when given and still 0).
bool exchange(int fd, const EvmRequestHead& head, const void* payload, size_t payloadLength,
              EvmReply* reply, bool* delivered = nullptr, uint32_t* notice = nullptr);
// Takes the notices of refused posts that the daemon has sent, without waiting; the first one's
// error goes to *notice when it is still 0. False (last error ERROR_PIPE_NOT_CONNECTED) when
// the connection has ended.
bool takeNotices(int fd, uint32_t* notice);
// Sends one request that has no reply. False with the last-error code set when the connection
// is lost (ERROR_PIPE_NOT_CONNECTED) or the daemon did not take the frame within
// kReplyTimeoutMs (ERROR_TIMEOUT); the caller then drops the connection.
bool post(int fd, const EvmRequestHead& head, const void* payload, size_t payloadLength);
// Monotonic milliseconds of the host, for waits on another process.
uint64_t realNowMs();

// A read queue: its own connection to the bus, and the daemon's id for it.
struct ReadQueue {
    int fd = -1;
    uint32_t queueId = 0;
    uint32_t maxMessage = 0;
    // One reader at a time: between peeking a frame and taking it, and while it waits in the
    // receive; a reader that waits for another one keeps to its own time limit.
    std::timed_mutex readLock;
    // The socket's receive time limit (SO_RCVTIMEO) as last set, under readLock; INFINITE: none,
    // as a new socket has.
    DWORD receiveLimitMs = INFINITE;
    ~ReadQueue();
};

// The queue behind a handle, or null (ERROR_INVALID_HANDLE set) when it is none.
std::shared_ptr<ReadQueue> findQueue(HANDLE handle);
HANDLE registerQueue(const std::shared_ptr<ReadQueue>& queue);
// Removes the handle; the queue's socket is shut down at once so that waiting readers return.
bool unregisterQueue(HANDLE handle);

// Waits until the queue has a frame or its connection has ended. Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED (last error set). On the virtual clock a wait with a time limit
// that would block advances the clock by the limit and times out.
DWORD waitForQueue(ReadQueue& queue, DWORD milliseconds);

}  // namespace detail
}  // namespace platform
