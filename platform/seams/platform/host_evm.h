// Host set-up of the event manager: where the bus socket is, the limits of the bus, and the seam
// through which tests replace the queue and event-manager calls. The daemon that routes the bus
// is a library of its own (platform/evmdaemon.h). Nothing in the setup library calls these; host
// programs and tests do.
//
// Bus limits (the daemon enforces them; every refusal reaches the side that caused it):
// - A message is at least 12 bytes (its EVMMSG header) and at most 4096 bytes, and its header's
//   size plus 12 must equal the bytes sent; otherwise EVMWritePubQ gives 0 with
//   ERROR_INVALID_PARAMETER (ERROR_INSUFFICIENT_BUFFER when it is longer than 4096 bytes or than
//   the publisher queue's maximum message size; ERROR_INVALID_HANDLE without a publisher queue)
//   and the message reaches nobody.
// - EVMWritePubQ posts: it checks the message by the daemon's rules above, so that every refusal
//   still reaches the writer, and then sends it without waiting for the daemon. It gives 1 when
//   the message has left for the daemon, which queues it for every read queue subscribed to its
//   class, in the order this process wrote its messages (a later subscription or close by the
//   same process comes after it). A message on its way when the daemon dies is lost, as one
//   queued in the daemon for a reader would be.
// - Each read queue holds at most kReadQueueQuotaMessages messages or kReadQueueQuotaBytes bytes
//   in the daemon (beyond what the socket itself buffers). When a message finds a queue full, the
//   daemon holds its publisher (flow control: it reads nothing more from it, so the publisher's
//   writes wait once its socket is full) for up to kFlowControlHoldMs while the reader catches
//   up; other clients are served meanwhile. A reader that has not made room by
//   then is cut off: the daemon closes its queue with a line in its log, the reader receives what
//   was already on its way, and its next read after that fails with ERROR_PIPE_NOT_CONNECTED.
//   The publisher's write then succeeds for the remaining subscribers.
// - At most kMaxConnections connections at once, and at most kMaxConnectionsPerProcess of one
//   process (its process connection and its read queues); a further one is refused with a log
//   line, and the call that made it fails with ERROR_PIPE_NOT_CONNECTED. So the daemon holds at
//   most kMaxConnections x kReadQueueQuotaBytes of waiting messages, and one process can take
//   no more than kMaxConnectionsPerProcess x kReadQueueQuotaBytes of it.
// - A read queue subscribes to at most kMaxClassesPerQueue event classes; EVMSubscribe of one
//   more gives 0 with ERROR_NOT_ENOUGH_MEMORY. Class 0 cannot be subscribed (it names every
//   class in EVMUnsubscribe): ERROR_INVALID_PARAMETER.
// - A publisher queue's maximum number of messages is accepted but not applied: the socket's
//   buffer is the publisher queue, and a write waits while it is full.
// - When the daemon is gone, every call fails with a last-error code (ERROR_NOT_CONNECTED when
//   it cannot be reached, ERROR_PIPE_NOT_CONNECTED when the connection was lost); a blocked wait
//   returns and the read fails. No call waits longer than kReplyTimeoutMs for an answer, nor a
//   write for room in its socket.
#pragma once

#include <string>

#include "platform/evm.h"
#include "platform/msgqueue.h"
#include "platform/types.h"

namespace platform {

const unsigned kReadQueueQuotaMessages = 1024;
const unsigned kReadQueueQuotaBytes = 1024 * 1024;
const unsigned kFlowControlHoldMs = 2000;
const unsigned kMaxConnections = 1024;
const unsigned kMaxConnectionsPerProcess = 64;
const unsigned kMaxClassesPerQueue = 1024;
const unsigned kReplyTimeoutMs = 10000;

// ---- The bus socket ------------------------------------------------------------------------
// $XDG_RUNTIME_DIR/tovrel/evm.sock, or /tmp/tovrel-UID/evm.sock without XDG_RUNTIME_DIR.
PLATFORM_API std::string defaultBusSocketPath();
// The socket that the event-manager calls of this process reach from their next connection on;
// an empty path restores the default.
PLATFORM_API void setBusSocketPath(const std::string& path);
PLATFORM_API std::string busSocketPath();
// Drops this process's connection to the daemon (the publisher queue with it); the next call
// connects anew. Read queues keep their own connections.
PLATFORM_API void resetBusConnection();

// ---- Test seam -----------------------------------------------------------------------------
// While installed, the queue, wait and event-manager calls go to this object instead of the
// bus. An implementation sets the last-error code itself (SetLastError) where a call fails.
class PLATFORM_API EventManagerCalls {
public:
    virtual ~EventManagerCalls() {}
    virtual HANDLE createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) = 0;
    virtual BOOL readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                              DWORD timeoutMs, DWORD* flags) = 0;
    virtual BOOL closeMsgQueue(HANDLE queue) = 0;
    virtual DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual int createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) = 0;
    virtual int closePubQ() = 0;
    virtual int writePubQ(const EVMMSG* message) = 0;
    virtual int subscribe(HANDLE readQueue, DWORD eventClass) = 0;
    virtual int unsubscribe(HANDLE readQueue, DWORD eventClass) = 0;
};
// Null restores the real calls. The object must outlive its installation.
PLATFORM_API void setEventManagerCalls(EventManagerCalls* calls);

}  // namespace platform
