// Host set-up of the event manager: where the bus socket is and the limits of the bus (the test
// hook that replaces the queue and event-manager calls is in platform/testhooks.h). The daemon
// that routes the bus is a library of its own (platform/evmdaemon.h). Nothing in the setup
// library calls these; host programs and tests do.
//
// Bus limits (the daemon enforces them; every refusal reaches the side that caused it). The
// constants below are the defaults; EventManagerDaemon::setLimits (the evmd program's options)
// sets the read queue's quota, the hold, the stall time and the number of connections:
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
// - Each read queue holds at most kReadQueueQuotaMessages messages (fewer when it was opened for
//   fewer) or kReadQueueQuotaBytes bytes in the daemon (beyond what the socket itself buffers),
//   and what waits there is charged to the publisher that sent it: a publisher may hold at most
//   half of what the other publishers leave free of a queue, and never less than its floor of
//   kPublisherFloorMessages messages and kPublisherFloorBytes bytes (within the queue's own
//   limits). So one publisher that floods a queue cannot crowd out the others' messages.
// - A message that finds its publisher over its share at a queue holds that publisher (flow
//   control: the daemon reads nothing more from it, so its writes wait once its socket is full;
//   other clients are served meanwhile, held publishers in turn) for up to kFlowControlHoldMs
//   while the reader catches up. Without room by then, the message is refused for that queue
//   (it still reaches the others), and so is every further one of that publisher there until
//   its share has room again; the daemon logs the first refusal and the end of such a run. The
//   publisher learns it once per run: the daemon sends it a notice, and its first write that
//   finds the notice (a write within a millisecond of its coming, or the first after any other
//   call) fails with ERROR_NOT_ENOUGH_QUOTA and sends nothing; an answered publish fails itself.
// - A message longer than a read queue's maximum message size (CreateMsgQueue's cbMaxMessage)
//   is refused for that queue, counted and logged; the writer learns it as above, with
//   ERROR_INSUFFICIENT_BUFFER. The queue goes on with the next message.
// - A read queue that takes nothing from its socket for kReaderStallMs while messages wait for
//   it in the daemon is cut off: the daemon closes it with a line in its log, the reader
//   receives what was already on its way, and its next read after that fails with
//   ERROR_PIPE_NOT_CONNECTED. A reader that reads, however slowly, is never cut off.
// - When the daemon has no memory for a request, it refuses that one request
//   (ERROR_OUTOFMEMORY, learned as above for a post) and goes on.
// - At most kMaxConnections connections at once, and at most kMaxConnectionsPerProcess of one
//   process (its process connection and its read queues); a further one is refused at once with
//   a log line (the daemon accepts it and closes it), and the call that made it fails with
//   ERROR_PIPE_NOT_CONNECTED. The same refusal meets a client while the daemon has no file
//   descriptor left (it keeps one spare for this, and logs the run of refusals once). So the daemon
//   holds at most kMaxConnections x kReadQueueQuotaBytes of waiting messages, and one process can
//   take no more than kMaxConnectionsPerProcess x kReadQueueQuotaBytes of it.
// - A read queue subscribes to at most kMaxClassesPerQueue event classes; EVMSubscribe of one
//   more gives 0 with ERROR_NOT_ENOUGH_MEMORY. Class 0 cannot be subscribed (it names every
//   class in EVMUnsubscribe), nor one above kMaxEventClass, which no event identifier has:
//   ERROR_INVALID_PARAMETER.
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
const unsigned kPublisherFloorMessages = 16;
const unsigned kPublisherFloorBytes = 64 * 1024;
const unsigned kFlowControlHoldMs = 1000;
const unsigned kReaderStallMs = 5000;
const unsigned kMaxConnections = 1024;
const unsigned kMaxConnectionsPerProcess = 64;
const unsigned kMaxClassesPerQueue = 1024;
const unsigned kMaxEventClass = 4294967;  // 0xFFFFFFFF / 1000
const unsigned kReplyTimeoutMs = 10000;
// The daemon's log: lines wait in a buffer of kLogBufferBytes (by default) for standard error to
// take them (the loop never waits for it; lines that find the buffer full are counted, and the
// count is logged once it drains); one process (told apart by the number the kernel gives for its
// connections, whichever connection it uses, so that reconnecting does not start afresh) causes
// at most kLogLinesPerInterval lines of one kind in kLogIntervalMs, and all processes together at
// most kLogLinesAllProcesses; then one line per process says how many more there were.
const unsigned kLogBufferBytes = 64 * 1024;
const unsigned kLogLinesPerInterval = 10;
const unsigned kLogLinesAllProcesses = 50;
const unsigned kLogIntervalMs = 10000;

// ---- The bus socket ------------------------------------------------------------------------
// $XDG_RUNTIME_DIR/tovrel/evm.sock, or /tmp/tovrel-UID/evm.sock without XDG_RUNTIME_DIR.
PLATFORM_API std::string defaultBusSocketPath();
// The folder that holds a socket path: what comes before its last '/' ("." without one).
PLATFORM_API std::string busSocketFolder(const std::string& socketPath);
// Whether a folder can hold this user's bus socket, as the daemon requires before it listens: a
// directory (not a symbolic link) of the effective user that no one else may enter or write.
// The reason comes in *why for unreadable ("Permission denied", in the C library's words) and
// refused ("not a directory", "it belongs to user 65534, not to 1000", "open to others (mode
// 755, 0700 needed)").
enum class BusFolder { usable, missing, unreadable, refused };
PLATFORM_API BusFolder examineBusFolder(const std::string& folder, std::string* why);
// The socket that the event-manager calls of this process reach from their next connection on;
// an empty path restores the default.
PLATFORM_API void setBusSocketPath(const std::string& path);
PLATFORM_API std::string busSocketPath();
// Drops this process's connection to the daemon (the publisher queue with it); the next call
// connects anew. Read queues keep their own connections.
PLATFORM_API void resetBusConnection();

}  // namespace platform
