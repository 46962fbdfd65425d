// The bus daemon's socket: a folder that only the daemon's user can enter, no second daemon on
// the same path, a stale socket replaced, and on the way out only our own socket file removed.
// Connections are taken from it only from the daemon's user and within the connection limits;
// when the process has no descriptor left, a spare one kept for this lets the daemon take a
// waiting client only to close it at once, so that the client hears its refusal and the
// listener does not stay readable (which would keep the loop spinning).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <new>

#include "evmdclock.h"
#include "evmdimpl.h"

namespace platform {

using namespace detail;

namespace {

// Sets up and tears down the daemon's listener and admits clients to it. open checks the path, the
// folder and whatever stands at the path before it binds, then records the new file's device and
// inode, which closeListener compares before unlinking. accept drains waiting connections, screens
// each one and enters those that pass in m_slots. When accepting fails it turns to
// acceptAndRefuse, or sets m_listenPaused and m_listenRetryAt to rest the listener.
bool fillAddress(const std::string& path, struct sockaddr_un* address) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The strict limit leaves room for the terminating zero: a sun_path of 108 bytes takes names
    // of up to 107.
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

// Whether a daemon answers on the socket now.
bool someoneListens(const struct sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // Connecting to a socket file whose listener is gone is refused, which tells a leftover file
    // from a served one. The probe is closed without sending anything.
    const bool answered =
        ::connect(probe, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

}  // namespace

EventManagerDaemon::OpenResult EventManagerDaemon::Impl::open(const std::string& socketPath) {
    struct sockaddr_un address;
    if (!fillAddress(socketPath, &address)) {
        log("cannot use the socket path '%s': empty or longer than %zu bytes", socketPath.c_str(),
            sizeof address.sun_path - 1);
        return BadPath;
    }
    if (m_listenFd >= 0) {
        log("already listening on %s", path.c_str());
        return Unavailable;
    }
    const std::string folder = busSocketFolder(socketPath);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log("cannot create the folder %s: %s", folder.c_str(), strerror(errno));
        return IoError;
    }
    std::string why;
    const BusFolder folderState = examineBusFolder(folder, &why);
    if (folderState == BusFolder::refused) {
        log("refused the folder %s: %s", folder.c_str(), why.c_str());
        return Unsafe;
    }
    if (folderState != BusFolder::usable) {
        // Gone again since it was made: someone else is at work in its parent.
        log("cannot examine the folder %s: %s", folder.c_str(),
            folderState == BusFolder::missing ? strerror(ENOENT) : why.c_str());
        return IoError;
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
    if (m_spareFd < 0) m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_socketDevice = bound_state.st_dev;
    m_socketInode = bound_state.st_ino;
    path = socketPath;
    return Opened;
}

void EventManagerDaemon::Impl::closeListener() {
    // Makes a second call harmless: the descriptor is closed once and then marked as gone.
    if (m_listenFd < 0) return;
    ::close(m_listenFd);
    m_listenFd = -1;
    // Another daemon may have taken the path over meanwhile; only our own file goes.
    struct stat current;
    // Device and inode together identify a file, so a new socket under the same name does not
    // match.
    if (::lstat(path.c_str(), &current) == 0 && current.st_dev == m_socketDevice &&
        current.st_ino == m_socketInode) {
        ::unlink(path.c_str());
    }
}

namespace {

// After a failure that no spare descriptor can help, the listener rests this long.
const uint64_t kListenRetryMs = 1000;

}  // namespace

// Returns 1 when a client was taken and closed, 0 when the spare was given up but no client could
// be taken, and -1 when there was no spare to give up.
int EventManagerDaemon::Impl::acceptAndRefuse() {
    if (m_spareFd < 0) m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_spareFd < 0) return -1;
    ::close(m_spareFd);
    // Marked as gone before accept4, which needs the descriptor just freed.
    m_spareFd = -1;
    const int fd = ::accept4(m_listenFd, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        ++m_acceptRefused;
    }
    // Closing the client has freed a descriptor again, so the spare can usually be had back. If
    // not, m_spareFd stays -1 and the next call starts by opening it.
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0 ? 1 : 0;
}

void EventManagerDaemon::Impl::accept() {
    for (int accepted = 0; accepted < 64; ++accepted) {
        const int fd = ::accept4(m_listenFd, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
            if (error == ECONNABORTED) continue;
            if (!m_acceptFailing) {
                m_acceptFailing = true;
                log("cannot take a connection: %s; new clients are refused until it can",
                    strerror(error));
            }
            const int refused = error == EMFILE || error == ENFILE ? acceptAndRefuse() : -1;
            if (refused > 0) continue;
            if (refused < 0) {
                // Nothing frees a descriptor but a closing connection, or time.
                m_listenPaused = true;
                m_listenRetryAt = evmd::monotonicMs() + kListenRetryMs;
            }
            return;
        }
        if (m_acceptFailing) {
            m_acceptFailing = false;
            log("taking connections again; %u refused meanwhile", m_acceptRefused);
            m_acceptRefused = 0;
        }
        struct ucred peer;
        socklen_t peerLength = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0) {
            logFor(nullptr, kRefusedRequest,
                   "refused a connection: its credentials cannot be read");
            ::close(fd);
            continue;
        }
        if (peer.uid != geteuid()) {
            logForProcess(peer.pid, kRefusedRequest,
                          "refused a connection from process %d of user %u: not the daemon's user",
                          static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
            ::close(fd);
            continue;
        }
        if (m_connectionCount >= limits.maxConnections) {
            logForProcess(peer.pid, kRefusedRequest,
                          "refused a connection from process %d: %u connections already open",
                          static_cast<int>(peer.pid), limits.maxConnections);
            ::close(fd);
            continue;
        }
        unsigned ofThisProcess = 0;
        unsigned freeSlot = m_slotCount;
        for (unsigned slot = 0; slot < m_slotCount; ++slot) {
            const Connection* c = m_slots[slot];
            if (!c) {
                if (freeSlot == m_slotCount) freeSlot = slot;
                continue;
            }
            if (c->pid == peer.pid && !c->closing) ++ofThisProcess;
        }
        if (ofThisProcess >= kMaxConnectionsPerProcess) {
            logForProcess(peer.pid, kRefusedRequest,
                          "refused a connection from process %d: it has %u connections already",
                          static_cast<int>(peer.pid), kMaxConnectionsPerProcess);
            ::close(fd);
            continue;
        }
        Connection* c = new (std::nothrow) Connection;
        if (!c) {
            logForProcess(peer.pid, kOutOfMemory,
                          "refused a connection from process %d: out of memory",
                          static_cast<int>(peer.pid));
            ::close(fd);
            continue;
        }
        c->fd = fd;
        c->slot = freeSlot;
        c->number = m_nextConnection++;
        c->pid = peer.pid;
        m_slots[freeSlot] = c;
        if (freeSlot == m_slotCount) ++m_slotCount;
        ++m_connectionCount;
    }
}

}  // namespace platform
