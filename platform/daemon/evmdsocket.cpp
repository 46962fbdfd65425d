// The bus daemon's socket: a folder that only the daemon's user can enter, no second daemon on
// the same path, a stale socket replaced, and on the way out only our own socket file removed.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "evmdimpl.h"

namespace platform {

using namespace detail;

namespace {

bool fillAddress(const std::string& path, struct sockaddr_un* address) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// Whether a daemon answers on the socket now.
bool someoneListens(const struct sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool answered =
        ::connect(probe, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

}  // namespace

EventManagerDaemon::OpenResult EventManagerDaemon::Impl::open(const std::string& socketPath) {
    struct sockaddr_un address;
    if (!fillAddress(socketPath, &address)) {
        log("cannot use the socket path '%s': empty or longer than %zu bytes",
            socketPath.c_str(), sizeof address.sun_path - 1);
        return BadPath;
    }
    if (m_listenFd >= 0) {
        log("already listening on %s", path.c_str());
        return Unavailable;
    }
    const size_t slash = socketPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0              ? std::string("/")
                                                         : socketPath.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log("cannot create the folder %s: %s", folder.c_str(), strerror(errno));
        return IoError;
    }
    struct stat folderState;
    if (::lstat(folder.c_str(), &folderState) != 0) {
        log("cannot examine the folder %s: %s", folder.c_str(), strerror(errno));
        return IoError;
    }
    if (!S_ISDIR(folderState.st_mode)) {
        log("refused the folder %s: not a directory", folder.c_str());
        return Unsafe;
    }
    if (folderState.st_uid != geteuid()) {
        log("refused the folder %s: it belongs to user %u, not to %u", folder.c_str(),
            static_cast<unsigned>(folderState.st_uid), static_cast<unsigned>(geteuid()));
        return Unsafe;
    }
    if (folderState.st_mode & 077) {
        log("refused the folder %s: open to others (mode %03o, 0700 needed)", folder.c_str(),
            static_cast<unsigned>(folderState.st_mode & 0777));
        return Unsafe;
    }

    struct stat existing;
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            log("refused to replace %s: not a socket", socketPath.c_str());
            return IoError;
        }
        if (someoneListens(address)) {
            log("another daemon answers on %s", socketPath.c_str());
            return Unavailable;
        }
        ::unlink(socketPath.c_str());  // stale: its daemon ended without removing it
    }

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("cannot make a socket: %s", strerror(errno));
        return IoError;
    }
    const mode_t oldMask = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        log("cannot bind %s: %s", socketPath.c_str(), strerror(bindError));
        ::close(fd);
        return bindError == EADDRINUSE ? Unavailable : IoError;
    }
    struct stat bound_state;
    if (::listen(fd, 128) != 0 || ::lstat(socketPath.c_str(), &bound_state) != 0) {
        log("cannot listen on %s: %s", socketPath.c_str(), strerror(errno));
        ::close(fd);
        ::unlink(socketPath.c_str());
        return IoError;
    }
    m_listenFd = fd;
    m_socketDevice = bound_state.st_dev;
    m_socketInode = bound_state.st_ino;
    path = socketPath;
    return Opened;
}

void EventManagerDaemon::Impl::closeListener() {
    if (m_listenFd < 0) return;
    ::close(m_listenFd);
    m_listenFd = -1;
    // Another daemon may have taken the path over meanwhile; only our own file goes.
    struct stat current;
    if (::lstat(path.c_str(), &current) == 0 && current.st_dev == m_socketDevice &&
        current.st_ino == m_socketInode) {
        ::unlink(path.c_str());
    }
}

}  // namespace platform
