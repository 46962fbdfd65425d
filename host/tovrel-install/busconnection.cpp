/*
 * Tests whether something accepts connections on a Unix socket, and finds or cuts the connections
 * this process holds to one. No list of them is kept: they are read back from the process's own
 * descriptor table and matched by the path the listening side was bound with. The match is byte
 * for byte, so another spelling of the same file finds nothing.
 */
#include "busconnection.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool eventManagerAnswers(const std::string& socketPath, std::string* reason) {
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Equality is refused too, which keeps a zero byte behind the path: with a 108-byte sun_path,
    // 107 characters still fit.
    if (socketPath.size() >= sizeof address.sun_path) {
        *reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);  // the bus's kind
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    const bool answered =
        connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    if (!answered) *reason = std::strerror(errno);
    close(fd);
    return answered;
}

std::vector<int> connectionsTo(const std::string& socketPath) {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (struct dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Drops "." and "..", which are no numbers, and the descriptor of this very listing.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        struct sockaddr_un peer;
        socklen_t length = sizeof peer;
        std::memset(&peer, 0, sizeof peer);
        if (getpeername(static_cast<int>(fd), reinterpret_cast<struct sockaddr*>(&peer), &length) !=
                0 ||
            peer.sun_family != AF_UNIX)
            continue;
        if (socketPath == std::string(peer.sun_path, strnlen(peer.sun_path, sizeof peer.sun_path)))
            found.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

void cutConnectionsTo(const std::string& socketPath, const std::vector<int>& spared) {
    // Shut down but not closed: the number stays with its holder and cannot be reused under it.
    for (int fd : connectionsTo(socketPath))
        if (std::find(spared.begin(), spared.end(), fd) == spared.end()) shutdown(fd, SHUT_RDWR);
}
