// The sockets of the network log output over BSD sockets; the unit's SOCKADDR in its IPv4 form
// (family, port and address in network order) is the host's sockaddr_in.
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket.h"

namespace {

// The unit's socket error codes.
const DWORD kWsaInvalidArgument = 10022;
const DWORD kWsaNotSocket = 10038;
const DWORD kWsaMessageSize = 10040;
const DWORD kWsaFamilyNotSupported = 10047;
const DWORD kWsaNoBuffers = 10055;
const DWORD kWsaNetworkUnreachable = 10051;
const DWORD kWsaHostUnreachable = 10065;
const DWORD kWsaConnectionRefused = 10061;

DWORD socketErrorFor(int error) {
    switch (error) {
    case EBADF:
    case ENOTSOCK: return kWsaNotSocket;
    case EMSGSIZE: return kWsaMessageSize;
    case EAFNOSUPPORT: return kWsaFamilyNotSupported;
    case ENOBUFS:
    case ENOMEM: return kWsaNoBuffers;
    case ENETUNREACH: return kWsaNetworkUnreachable;
    case EHOSTUNREACH: return kWsaHostUnreachable;
    case ECONNREFUSED: return kWsaConnectionRefused;
    default: return kWsaInvalidArgument;
    }
}

// Checks the range only: the bound is the largest int, so the casts to int below keep the value. A
// number whose descriptor is closed passes, and the host call then fails with EBADF.
bool validSocket(SOCKET s) { return s != INVALID_SOCKET && s <= 0x7FFFFFFF; }

}  // namespace

int sendto(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR* to, int toLength) {
    if (!validSocket(s)) {
        SetLastError(kWsaNotSocket);
        return SOCKET_ERROR;
    }
    if (length < 0 || (buffer == 0 && length > 0) || to == 0 ||
        toLength < static_cast<int>(sizeof(SOCKADDR))) {
        SetLastError(kWsaInvalidArgument);
        return SOCKET_ERROR;
    }
    if (to->sa_family != AF_INET) {
        SetLastError(kWsaFamilyNotSupported);
        return SOCKET_ERROR;
    }
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    memcpy(&address.sin_port, to->sa_data, 2);
    memcpy(&address.sin_addr, to->sa_data + 2, 4);
    ssize_t sent;
    do {
        sent =
            ::sendto(static_cast<int>(s), buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        SetLastError(socketErrorFor(errno));
        return SOCKET_ERROR;
    }
    return static_cast<int>(sent);
}

int closesocket(SOCKET s) {
    // A refused value never reaches close; a failing close gives the same error whatever its
    // errno.
    if (!validSocket(s) || close(static_cast<int>(s)) != 0) {
        SetLastError(kWsaNotSocket);
        return SOCKET_ERROR;
    }
    return 0;
}

// The host needs no start-up of its socket library, so there is nothing to end.
int WSACleanup() { return 0; }
