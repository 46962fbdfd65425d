// The daemon under a service manager, in systemd's two small protocols written out here so that
// the daemon needs no libsystemd (the unit's cross build has none): the listening socket handed
// over at start (LISTEN_PID, LISTEN_FDS; descriptors from 3 on) and the notifications sent as
// datagrams to $NOTIFY_SOCKET (READY=1, STATUS=, WATCHDOG=1, STOPPING=1).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

#include "evmdimpl.h"

namespace platform {

namespace {

// Ties the daemon to its service manager in both directions. serviceListenSocket finds the
// handed-over descriptor, and adopt checks it and installs it as the listener that open would
// otherwise create. A ServiceNotifier takes its settings from the environment in its constructor;
// ready then sends the first reports and registers onTurn, to which reportTurn passes the current
// counts. The hook holds a plain pointer to the notifier, so the notifier must stay alive while
// the daemon can still call it.
const int kListenFdsStart = 3;  // SD_LISTEN_FDS_START

// A whole decimal number without sign, or false.
bool parseNumber(const char* text, unsigned long long* value) {
    if (!text || !*text) return false;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = strtoull(text, &end, 10);
    // The end pointer catches trailing text such as "12x". The sign is tested separately because
    // strtoull accepts "-1" and wraps it to the largest value without an error.
    if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+') return false;
    *value = parsed;
    return true;
}

// Whether fd is a Unix sequenced-packet socket in listening state; its address when it is.
bool isListeningSeqpacket(int fd, struct sockaddr_un* address, socklen_t* addressLength) {
    if (fd < 0) return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return false;
    int listening = 0;
    // getsockopt writes the result's size back into length, so it is set afresh before each call.
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        return false;
    memset(address, 0, sizeof *address);
    // addressLength must come in as the buffer's size; getsockname replaces it with the address's
    // real length, from which adopt works out the name.
    return getsockname(fd, reinterpret_cast<struct sockaddr*>(address), addressLength) == 0 &&
           address->sun_family == AF_UNIX;
}

// The open descriptors from first to last made close-on-exec, at a cost that grows with the
// descriptors that are open, not with the range: in one call where the kernel has it, otherwise
// by the list of the open ones.
void markCloseOnExec(int first, int last) {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last),
                CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    DIR* listing = opendir("/proc/self/fd");
    if (!listing) return;
    while (const struct dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < first || fd > last || fd == dirfd(listing))
            continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(listing);
}

uint64_t monotonicUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

int serviceListenSocket(std::string* refusal) {
    unsigned long long pid = 0;
    const char* countText = getenv("LISTEN_FDS");
    const bool forUs = parseNumber(getenv("LISTEN_PID"), &pid) &&
                       pid == static_cast<unsigned long long>(getpid()) && countText;
    const std::string given = forUs ? countText : "";
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!forUs) return -1;
    unsigned long long count = 0;
    if (!parseNumber(given.c_str(), &count)) {
        // The text as given, cut short: the environment can hold a long one.
        const size_t kShown = 40;
        const std::string shown = given.size() > kShown ? given.substr(0, kShown) + "..." : given;
        if (refusal) *refusal = "refused LISTEN_FDS='" + shown + "': not a number of descriptors";
        return kListenRefused;
    }
    if (count == 0) return -1;
    // Every descriptor handed over is below the open files limit; a count beyond it names
    // descriptors that cannot exist, and is no service manager's.
    struct rlimit limit;
    unsigned long long canHave = INT_MAX;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < canHave) {
        canHave = limit.rlim_cur;
    }
    const unsigned long long most = canHave > kListenFdsStart ? canHave - kListenFdsStart : 0;
    if (count > most) {
        if (refusal) {
            char text[192];
            snprintf(text, sizeof text,
                     "refused LISTEN_FDS=%s: more descriptors than this process can have (its "
                     "open files limit is %llu, so at most %llu from descriptor %d on)",
                     given.c_str(), canHave, most, kListenFdsStart);
            *refusal = text;
        }
        return kListenRefused;
    }
    // The daemon serves on the first; the others are only made close-on-exec.
    const int flags = fcntl(kListenFdsStart, F_GETFD);
    if (flags >= 0) fcntl(kListenFdsStart, F_SETFD, flags | FD_CLOEXEC);
    const int last = kListenFdsStart + static_cast<int>(count) - 1;
    if (last > kListenFdsStart) markCloseOnExec(kListenFdsStart + 1, last);
    return kListenFdsStart;
}

// On each refusal fd is left open and remains the caller's; it becomes the daemon's when
// m_listenFd is set.
EventManagerDaemon::OpenResult EventManagerDaemon::Impl::adopt(int fd) {
    if (m_listenFd >= 0) {
        log("already listening on %s", path.c_str());
        return EventManagerDaemon::Unavailable;
    }
    struct sockaddr_un address;
    socklen_t addressLength = sizeof address;
    if (!isListeningSeqpacket(fd, &address, &addressLength)) {
        log("cannot serve on descriptor %d: not a listening Unix sequenced-packet socket", fd);
        return EventManagerDaemon::IoError;
    }
    // accept calls accept4 until it reports EAGAIN, so a blocking listener would hang the loop
    // once the queue was empty. The other status flags are kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        log("cannot make descriptor %d non-blocking: %s", fd, strerror(errno));
        return EventManagerDaemon::IoError;
    }
    // The name's bytes, at most what the address holds (a longer one was cut by getsockname).
    size_t pathBytes = addressLength > offsetof(struct sockaddr_un, sun_path)
                           ? addressLength - offsetof(struct sockaddr_un, sun_path)
                           : 0;
    if (pathBytes > sizeof address.sun_path) pathBytes = sizeof address.sun_path;
    // An abstract name starts with a NUL and is as long as the address says: the four bytes NUL,
    // b, u, s become "@bus". A file name may have its terminating NUL counted in, so strnlen cuts
    // it there.
    if (pathBytes > 0 && address.sun_path[0] == '\0') {
        path = "@" + std::string(address.sun_path + 1, pathBytes - 1);
    } else {
        path = std::string(address.sun_path, strnlen(address.sun_path, pathBytes));
    }
    m_listenFd = fd;
    // No file of ours: closeListener leaves the socket file to the service manager that made it.
    m_socketDevice = 0;
    m_socketInode = 0;
    return EventManagerDaemon::Opened;
}

// Calls turnHook without testing it, so a hook must be set. Connections that are closing are left
// out, and roles other than Control and Queue count in neither number.
void EventManagerDaemon::Impl::reportTurn() {
    unsigned clients = 0;
    unsigned queues = 0;
    for (unsigned slot = 0; slot < m_slotCount; ++slot) {
        const Connection* connection = m_slots[slot];
        if (!connection || connection->closing) continue;
        const Connection& c = *connection;
        if (c.role == Control) ++clients;
        if (c.role == Queue) ++queues;
    }
    turnHook(turnContext, clients, queues);
}

EventManagerDaemon::OpenResult EventManagerDaemon::adopt(int listeningSocket) {
    return m_impl->adopt(listeningSocket);
}

void EventManagerDaemon::setTurnHook(TurnHook hook, void* context, unsigned maxSleepMs) {
    m_impl->turnHook = hook;
    m_impl->turnContext = context;
    m_impl->turnMaxSleepMs = maxSleepMs < static_cast<unsigned>(INT_MAX) ? maxSleepMs : INT_MAX;
}

// ---- Notifications -------------------------------------------------------------------------

ServiceNotifier::ServiceNotifier() {
    const char* socketPath = getenv("NOTIFY_SOCKET");
    unsigned long long watchdogUs = 0;
    unsigned long long watchdogPid = 0;
    const char* watchdogPidText = getenv("WATCHDOG_PID");
    if (parseNumber(getenv("WATCHDOG_USEC"), &watchdogUs) && watchdogUs > 0 &&
        (!watchdogPidText || (parseNumber(watchdogPidText, &watchdogPid) &&
                              watchdogPid == static_cast<unsigned long long>(getpid())))) {
        m_watchdogUs = watchdogUs;
    }
    if (socketPath && (socketPath[0] == '/' || socketPath[0] == '@') &&
        strlen(socketPath) < sizeof(((struct sockaddr_un*)nullptr)->sun_path)) {
        m_address = socketPath;
        if (m_address[0] == '@') m_address[0] = '\0';  // the abstract namespace
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
    if (m_fd < 0) m_watchdogUs = 0;
}

ServiceNotifier::~ServiceNotifier() {
    if (m_fd >= 0) ::close(m_fd);
}

void ServiceNotifier::send(const std::string& text) {
    if (m_fd < 0) return;
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, m_address.data(), m_address.size());
    // The length covers exactly the name. In an abstract name each counted byte matters, so
    // passing the whole structure would address a different socket with trailing zeros.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + m_address.size());
    // A manager that is gone or slow loses the notification; the daemon serves on regardless.
    ssize_t ignored = ::sendto(m_fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<struct sockaddr*>(&address), length);
    (void)ignored;
}

void ServiceNotifier::sendStatus(unsigned clients, unsigned queues) {
    // The counts are remembered whether or not the datagram arrives; a lost status is followed by
    // a new one when the counts next change.
    m_clients = clients;
    m_queues = queues;
    // With two ten-digit numbers the text is 44 characters, so it fits.
    char text[64];
    snprintf(text, sizeof text, "STATUS=%u clients, %u queues", clients, queues);
    send(text);
}

void ServiceNotifier::ready(EventManagerDaemon& daemon) {
    if (m_fd < 0) return;
    send("READY=1");
    sendStatus(0, 0);
    if (m_watchdogUs) {
        send("WATCHDOG=1");
        // Half the interval leaves room for a late turn before the manager's limit runs out.
        m_nextWatchdogUs = monotonicUs() + m_watchdogUs / 2;
    }
    // With a watchdog, the loop wakes at least at half its interval to send WATCHDOG=1.
    unsigned sleepMs = 0;
    if (m_watchdogUs) {
        // Dividing microseconds by 2000 gives half the interval in milliseconds: 30000000 becomes
        // 15000. An interval of 1500 gives 0, which would mean no sleep limit, so it is raised to
        // 1.
        const uint64_t halfMs = m_watchdogUs / 2000;
        sleepMs = halfMs == 0 ? 1 : halfMs > INT_MAX ? INT_MAX : static_cast<unsigned>(halfMs);
    }
    daemon.setTurnHook(onTurn, this, sleepMs);
}

void ServiceNotifier::stopping() { send("STOPPING=1"); }

void ServiceNotifier::onTurn(void* context, unsigned clients, unsigned queues) {
    ServiceNotifier& self = *static_cast<ServiceNotifier*>(context);
    if (clients != self.m_clients || queues != self.m_queues) self.sendStatus(clients, queues);
    if (self.m_watchdogUs) {
        const uint64_t now = monotonicUs();
        if (now >= self.m_nextWatchdogUs) {
            self.send("WATCHDOG=1");
            // Counted from now, not from the missed deadline, so a long turn is followed by one
            // message instead of a burst.
            self.m_nextWatchdogUs = now + self.m_watchdogUs / 2;
        }
    }
}

}  // namespace platform
