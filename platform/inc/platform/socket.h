// The sockets of the network log output.
#pragma once

#include "platform/types.h"

typedef ULONG_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET) ~(SOCKET)0)
#define SOCKET_ERROR (-1)

struct SOCKADDR {
    unsigned short sa_family;
    char sa_data[14];
};

extern "C++" {
// One datagram per call; returns the bytes sent or SOCKET_ERROR.
PLATFORM_API int sendto(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR* to,
                        int toLength);
PLATFORM_API int closesocket(SOCKET s);
PLATFORM_API int WSACleanup();
}
