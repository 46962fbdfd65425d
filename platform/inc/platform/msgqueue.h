// Point-to-point message queues. A queue holds whole messages, one per read, each up to the
// queue's maximum message size. The read handle can be waited on (platform/sync.h).
#pragma once

#include "platform/types.h"

#define MSGQUEUE_NOPRECOMMIT 0x00000001u
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u
#define MSGQUEUE_MSGALERT 0x00000001u

struct MSGQUEUEOPTIONS {
    DWORD dwSize;         // size of this record, 20
    DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT: memory on demand
    DWORD dwMaxMessages;  // 0: no limit
    DWORD cbMaxMessage;   // largest message in bytes
    BOOL bReadAccess;     // TRUE: the handle reads
};

PLATFORM_API HANDLE CreateMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options);
// TRUE: one whole message copied, its length in *bytesRead. FALSE with ERROR_TIMEOUT when no
// message came within the time limit, ERROR_INSUFFICIENT_BUFFER when it does not fit, or
// ERROR_PIPE_NOT_CONNECTED when the event manager is gone.
PLATFORM_API BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                               DWORD timeoutMs, DWORD* flags);
PLATFORM_API BOOL CloseMsgQueue(HANDLE queue);
