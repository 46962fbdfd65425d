// The bus daemon: the routing code that the evmd program runs, that runs on a thread inside a
// process for tests and the installer's embedded default, and its link to a service manager
// (systemd's socket activation and readiness notification). A library of its own: a process
// that only uses the bus does not carry it. The bus limits it enforces are in platform/host_evm.h.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/host_evm.h"

namespace platform {

// ---- The daemon ----------------------------------------------------------------------------
// The ranges of the daemon's settable limits. A hold stays within half the reply time limit, so
// that a held writer is never failed by its own bound.
const unsigned kMaxQueueMessages = 65536;
const unsigned kMaxQueueBytes = 64 * 1024 * 1024;
const unsigned kMaxHoldMs = kReplyTimeoutMs / 2;
const unsigned kMinStallMs = 100;
const unsigned kMaxStallMs = 3600000;
const unsigned kMinLogBufferBytes = 1024;  // two of its longest lines
const unsigned kMaxLogBufferBytes = 16 * 1024 * 1024;

// The routing code of the bus. open() prepares the socket's folder (created 0700 when missing;
// refused when it is not a directory of the daemon's user closed to everyone else), refuses a
// socket path on which a daemon already answers, replaces a stale socket and listens. run()
// serves until requestStop(); then the socket file is removed. Between turns of its loop it
// sleeps until a socket is ready or a time limit of its own is due, never polling without a
// wait. Connections from another user are
// refused. Log lines go to the sink (standard error by default), one line per call, without
// line end.
class EventManagerDaemon {
public:
    typedef void (*LogSink)(void* context, const char* line);

    enum OpenResult {
        Opened = 0,
        BadPath = 64,      // empty, too long for a socket address
        Unavailable = 69,  // another daemon answers on the socket
        IoError = 74,      // the folder or the socket cannot be made
        Unsafe = 77,       // the folder belongs to someone else or is open to others
    };

    EventManagerDaemon();
    ~EventManagerDaemon();
    EventManagerDaemon(const EventManagerDaemon&) = delete;
    EventManagerDaemon& operator=(const EventManagerDaemon&) = delete;

    // The limits that the daemon applies, by default the constants of platform/host_evm.h (the
    // evmd program's options set them). Values outside their ranges are taken as the nearest end.
    struct Limits {
        unsigned queueMessages = kReadQueueQuotaMessages;  // 1 to kMaxQueueMessages
        unsigned queueBytes = kReadQueueQuotaBytes;        // 4096 to kMaxQueueBytes
        unsigned holdMs = kFlowControlHoldMs;              // 1 to kMaxHoldMs
        unsigned stallMs = kReaderStallMs;                 // kMinStallMs to kMaxStallMs
        unsigned maxConnections = kMaxConnections;         // 1 to kMaxConnections
        // The log's buffer in front of standard error (from the next run() on).
        unsigned logBufferBytes = kLogBufferBytes;  // kMinLogBufferBytes to kMaxLogBufferBytes
    };

    void setLogSink(LogSink sink, void* context);
    // Takes effect for connections and messages from now on.
    void setLimits(const Limits& limits);
    OpenResult open(const std::string& socketPath);
    // Serves on a socket that listens already (one a service manager handed over, see
    // serviceListenSocket): a Unix sequenced-packet socket in listening state, which the daemon
    // takes over (closes at the end); its file is left to whoever made it. IoError (logged) when
    // the descriptor is no such socket.
    OpenResult adopt(int listeningSocket);
    // Serves until requestStop(); returns false when the loop failed (logged).
    bool run();
    // Async-signal-safe: may be called from a signal handler or another thread.
    void requestStop();
    const std::string& socketPath() const;

    // Called after each turn of the loop with the number of process connections (clients) and
    // read queues, from the loop's own thread; the loop sleeps no longer than maxSleepMs
    // between two calls (0: as long as it would anyway). Null turns it off.
    typedef void (*TurnHook)(void* context, unsigned clients, unsigned queues);
    void setTurnHook(TurnHook hook, void* context, unsigned maxSleepMs);

    class Impl;

private:
    Impl* m_impl;
};

// The daemon on a thread of its own inside this process, on a private socket.
class EmbeddedEventManager {
public:
    EmbeddedEventManager();
    ~EmbeddedEventManager();  // stops it
    EmbeddedEventManager(const EmbeddedEventManager&) = delete;
    EmbeddedEventManager& operator=(const EmbeddedEventManager&) = delete;

    void setLogSink(EventManagerDaemon::LogSink sink, void* context);
    // Returns when the socket accepts connections; false (logged) when it could not be opened.
    bool start(const std::string& socketPath);
    void stop();
    bool running() const;

    class Impl;

private:
    Impl* m_impl;
};

// ---- Under a service manager ----------------------------------------------------------------
// The listening socket that a service manager handed to this process (socket activation:
// LISTEN_PID names this process and LISTEN_FDS counts the descriptors from 3 on, as
// sd_listen_fds reads them): the first one, or -1 when none was handed over. kListenRefused when
// LISTEN_PID names this process but LISTEN_FDS is no number, or counts more descriptors than the
// process can have (its open files limit, RLIMIT_NOFILE): nothing is taken, and *refusal says
// why ("refused LISTEN_FDS=...: ..."). The variables are removed so that the daemon's children do
// not take them for theirs; every handed-over descriptor is made close-on-exec, at a cost that
// does not grow with the count.
const int kListenRefused = -2;
int serviceListenSocket(std::string* refusal = nullptr);

// The daemon's reports to a service manager through $NOTIFY_SOCKET (sd_notify's datagram
// protocol): READY=1 once the daemon serves, STATUS= lines with its number of clients and queues
// as they change, WATCHDOG=1 at half the interval of $WATCHDOG_USEC, STOPPING=1 at the end.
// Without $NOTIFY_SOCKET it does nothing. The environment variables are removed.
class ServiceNotifier {
public:
    ServiceNotifier();  // reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool active() const { return m_fd >= 0; }
    // READY=1 and the first STATUS= line, and the turn hook on the daemon that keeps the
    // status and the watchdog going while it runs.
    void ready(EventManagerDaemon& daemon);
    void stopping();

private:
    static void onTurn(void* context, unsigned clients, unsigned queues);
    void send(const std::string& text);
    void sendStatus(unsigned clients, unsigned queues);

    int m_fd = -1;
    std::string m_address;      // sun_path bytes; a leading NUL names an abstract socket
    uint64_t m_watchdogUs = 0;  // 0: no watchdog
    uint64_t m_nextWatchdogUs = 0;
    unsigned m_clients = ~0u;
    unsigned m_queues = ~0u;
};

}  // namespace platform
