// The unit's event manager: a process publishes messages through its publisher queue and
// receives, in its read queues, the messages of the event classes it subscribed to. The class
// of an event identifier is the identifier divided by 1000.
#pragma once

#include "platform/types.h"

// The event manager's message header; the message data follows it in the same buffer.
struct EVMMSG {
    DWORD eventId;
    DWORD priority;
    DWORD size;  // bytes after the header
};

#define EVM_MAX_MESSAGE_SIZE 4096u

// Each returns 1 on success; any other value with a last-error code.
PLATFORM_API int EVMCreatePubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages);
PLATFORM_API int EVMClosePubQ();
// Publishes the whole message (the header's size gives its length) under its eventId.
PLATFORM_API int EVMWritePubQ(const EVMMSG* message);
PLATFORM_API int EVMSubscribe(HANDLE readQueue, DWORD eventClass);
// eventClass 0 cancels every subscription of the queue.
PLATFORM_API int EVMUnsubscribe(HANDLE readQueue, DWORD eventClass);
