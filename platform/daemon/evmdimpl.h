// The inside of the bus daemon, shared by its files (the loop, requests, flow control, delivery,
// connections, socket, log and service manager): the connections it serves, the read queues
// with what each publisher has waiting in them, the publishes held by flow control, and the log.
// Everything the loop allocates is allocated so that a failure refuses one request (evmdstore.h).
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "evmdstore.h"
#include "platform/evmdaemon.h"
#include "platform/evmprotocol.h"

namespace platform {

class EventManagerDaemon::Impl {
public:
    typedef evmd::Message Message;

    enum Role { Unknown, Control, Queue };

    // A receive takes up to kReadBatch frames of a client, each into kFrameRoom bytes (one more
    // than the longest request, so that a longer frame shows as such), and a turn of the loop up
    // to kBatchesPerTurn receives of one client.
    static constexpr unsigned kReadBatch = 16;
    static constexpr size_t kFrameRoom = detail::kEvmMaxRequest + 1;
    static constexpr int kBatchesPerTurn = 4;

    // The kinds of log line that a client can cause again and again. Each is rate-limited per
    // process, across all its connections, so that reconnecting starts nothing afresh
    // (kLogLinesPerInterval in kLogIntervalMs), and for all processes together
    // (kLogLinesAllProcesses); the lines held back are told in one summary line per process and
    // kind once its interval is over (or the daemon ends).
    enum LogKind { kRefusedMessage, kRefusedRequest, kOverShare, kOutOfMemory, kClosed, kLogKinds };

    // How the log names a connection of the role ("read queue", "process connection").
    static const char* roleName(Role role);

    struct LogBudget {
        uint64_t intervalStart = 0;
        unsigned lines = 0;
        unsigned suppressed = 0;
    };

    // One process's budgets, kept from its first line until every interval of it has passed,
    // whether or not the process still has a connection. Processes beyond kLogProcesses (and a
    // connection whose credentials could not be read) share one record of "other processes".
    struct ProcessLog {
        pid_t pid = 0;  // 0: the record is free
        LogBudget budgets[kLogKinds];
    };
    static const unsigned kLogProcesses = 64;

    // A message waiting in a read queue, and the publisher it is charged to.
    struct Waiting {
        Message* message;
        unsigned publisher;  // the publisher's connection number
    };

    // What one publisher has waiting in one read queue, and whether its messages are being
    // refused there.
    struct Charge {
        unsigned publisher;
        uint32_t messages;
        uint32_t bytes;
        uint32_t refused;  // in the current run of refusals
        uint8_t refusing;
    };

    // A read queue that a held message still waits for.
    struct Target {
        unsigned slot;
        uint32_t queueId;
    };

    struct Connection {
        int fd = -1;
        unsigned slot = 0;
        unsigned number = 0;  // for the log and the charges
        pid_t pid = 0;
        Role role = Unknown;
        bool closing = false;
        const char* closeReason = nullptr;  // null: the client ended it

        // Control: the process's publisher queue, a reply that did not fit into the socket yet,
        // a notice of refused posts not sent yet, and a publish that flow control holds back.
        bool pubQueueOpen = false;
        uint32_t pubMaxMessageSize = 0;
        bool replyPending = false;
        detail::EvmReply pendingReply = {};
        uint32_t noticeError = 0;  // 0: no notice due
        uint32_t noticeCount = 0;
        bool holding = false;
        bool heldAnswered = false;  // a publish (answered at the end of the hold), not a post
        uint32_t heldError = 0;     // the first refusal of the held message, for its answer
        uint32_t heldNotice = 0;    // ... and the one its writer is told of, for a post
        Message* heldMessage = nullptr;
        evmd::Array<Target> heldTargets;
        uint64_t holdDeadline = 0;
        uint64_t heldSince = 0;  // for the order in which held publishers are served

        // Queue: the messages waiting for room in the socket, what each publisher has of them,
        // and the subscribed classes (sorted).
        uint32_t queueId = 0;
        uint32_t quotaMessages = 0;
        uint32_t maxMessage = 0;
        evmd::Ring<Waiting> outbox;
        size_t outboxBytes = 0;
        evmd::Array<Charge> charges;
        uint64_t stalledSince = 0;  // when the outbox last began to wait or last moved
        uint32_t tooLong = 0;       // messages refused as longer than maxMessage
        bool flushDue = false;      // messages were queued in this turn of the loop
        evmd::Array<uint32_t> classes;

        // Control: frames taken from the socket in one receive behind a request that held the
        // connection or left its answer unsent, handled before anything more is read (each as
        // its length as sent, 4 bytes, the bytes kept, 4 bytes, and those bytes).
        unsigned char* unread = nullptr;
        size_t unreadLength = 0;
        size_t unreadNext = 0;  // where the next of them begins

        ~Connection();
    };

    Impl();
    ~Impl();

    EventManagerDaemon::OpenResult open(const std::string& socketPath);  // evmdsocket.cpp
    EventManagerDaemon::OpenResult adopt(int listeningSocket);           // evmdservice.cpp
    bool run();                                                          // evmdloop.cpp
    void requestStop();
    // evmdlog.cpp
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line that a client caused, rate-limited by kind for its process and for all processes
    // together (c null: a client whose process is not known).
    void logFor(Connection* c, LogKind kind, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void logForProcess(pid_t pid, LogKind kind, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    EventManagerDaemon::Limits limits;
    EventManagerDaemon::LogSink logSink = nullptr;
    void* logContext = nullptr;
    EventManagerDaemon::TurnHook turnHook = nullptr;
    void* turnContext = nullptr;
    unsigned turnMaxSleepMs = 0;
    std::string path;

private:
    // evmdlog.cpp: the line buffer in front of standard error.
    void startLog();
    void stopLog();
    void emit(const char* line);
    void drainLog();
    bool logWaiting() const;
    int logPollFd() const;
    void logForProcessV(pid_t pid, LogKind kind, const char* format, va_list arguments)
        __attribute__((format(printf, 4, 0)));
    ProcessLog& processLog(pid_t pid, uint64_t now);
    void logSummary(ProcessLog& process, unsigned kind);
    // When the first summary of held-back lines is due (0: none is).
    uint64_t logSummariesDueAt() const;
    // The summaries whose interval is over at now; every one when now is 0 (the daemon ends).
    void flushAllSummaries(uint64_t now);

    // evmdsocket.cpp: the listener.
    void closeListener();
    void reportTurn();
    void accept();
    // With no descriptor left: takes one waiting client on the spare descriptor and closes it.
    // 1 when one was refused, 0 when none was waiting, -1 without a spare.
    int acceptAndRefuse();

    // evmdloop.cpp
    void giveMemoryBack();

    // evmdrequests.cpp: the frames of a process connection and what they ask for.
    void readFrom(Connection& c);
    // The frames of a receive from the frame at index from on, kept for later (false: no memory
    // for them, and the connection is closed).
    bool keepUnread(Connection& c, const struct mmsghdr* frames, int from, int count);
    // Handles what was kept, until it is all handled or the connection waits again.
    void handleUnread(Connection& c);
    void handleRequest(Connection& c, const unsigned char* frame, size_t length, size_t received);
    void handleSubscription(Connection& c, uint32_t op, uint32_t queueId, uint32_t eventClass);
    void handlePublish(Connection& c, const unsigned char* message, size_t length, bool answered);

    // evmdflowcontrol.cpp: the publishers' shares of the read queues and the holds.
    // Counts a refusal of the publisher's message at the queue; true (and logged) for the first
    // of a run.
    bool refuseAt(Connection& publisher, Connection& queue, uint64_t heldMs);
    Charge* chargeOf(Connection& queue, unsigned publisher);
    bool withinShare(Connection& queue, const Charge* charge, size_t length) const;
    // Whether a message was queued at a read queue, found no room within its publisher's share,
    // or found no memory.
    enum Admission { Admitted, NoRoom, NoMemory };
    Admission admit(Connection& queue, Connection& publisher, Message* message);
    void uncharge(Connection& queue, unsigned publisher, size_t length);
    void hold(Connection& c, bool answered, Message* message);
    void progressHold(Connection& c, uint64_t now);
    void endHold(Connection& c);

    // evmddelivery.cpp: messages to the read queues, answers and notices to the publishers.
    // The answer to a message refused before routing (only a publish gets one), and to one
    // routed (error 0: to every subscriber; a post's refusal comes back as a notice).
    void answerPublish(Connection& c, bool answered, uint32_t result, uint32_t error);
    void answerRouted(Connection& c, bool answered, uint32_t error, uint32_t notice);
    void notify(Connection& c, uint32_t error);
    void flushNotice(Connection& c);
    void reply(Connection& c, uint32_t op, uint32_t result, uint32_t error, uint32_t value = 0);
    void flushReply(Connection& c);
    void flushOutbox(Connection& c);
    void flushDueOutboxes();
    void checkStalls(uint64_t now);
    void cutOff(Connection& queue, uint64_t stalledMs);

    // evmdconnections.cpp
    void closeConnection(Connection& c, const char* reason = nullptr);
    void removeClosed();
    Connection* queueById(uint32_t id);
    Connection* queueAt(const Target& target);

    int m_listenFd = -1;
    int m_spareFd = -1;           // kept free for accepting a connection only to refuse it
    bool m_listenPaused = false;  // no descriptor and no spare: the listener is not polled
    uint64_t m_listenRetryAt = 0;
    bool m_acceptFailing = false;  // in a run of accept failures (logged once)
    unsigned m_acceptRefused = 0;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_stop{false};
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    unsigned m_nextConnection = 1;
    // Room for the frames that one receive takes from a client (kReadBatch of kFrameRoom).
    unsigned char* m_frames = nullptr;
    uint32_t m_nextQueueId = 1;

    // Connections by slot; the poll list is made from them each turn.
    Connection* m_slots[kMaxConnections];
    unsigned m_slotCount = 0;  // slots in use or once used: the highest index + 1
    unsigned m_connectionCount = 0;
    evmd::Array<unsigned> m_flushDue;   // slots of queues that got messages in this turn
    evmd::Array<unsigned> m_heldOrder;  // slots of held publishers, longest held first
    size_t m_bytesWaiting = 0;          // in all outboxes
    size_t m_peakWaiting = 0;           // since memory was last given back

    // The log: whole lines waiting for standard error to take them.
    int m_logFd = -1;
    bool m_logIsSocket = false;
    bool m_logOwnFd = false;
    char* m_logBuffer = nullptr;
    size_t m_logCapacity = 0;
    size_t m_logHead = 0;  // first byte not yet written
    size_t m_logTail = 0;  // end of the waiting bytes
    unsigned m_logDropped = 0;
    ProcessLog m_processLogs[kLogProcesses];
    ProcessLog m_otherProcesses;
    LogBudget m_allProcesses[kLogKinds];
};

}  // namespace platform
