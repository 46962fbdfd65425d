// The inside of the bus daemon, shared by its files: the connections it serves, the read queues
// with their quotas, the publishes held by flow control, and the log.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/evmdaemon.h"
#include "platform/evmprotocol.h"

namespace platform {

class EventManagerDaemon::Impl {
public:
    struct Message {
        std::vector<unsigned char> bytes;
    };
    typedef std::shared_ptr<const Message> MessagePtr;

    enum Role { Unknown, Control, Queue };

    struct Connection {
        int fd = -1;
        unsigned number = 0;  // for the log
        pid_t pid = 0;
        Role role = Unknown;
        bool closing = false;

        // Control: the process's publisher queue, a reply that did not fit into the socket yet,
        // and a publish whose answer flow control holds back.
        bool pubQueueOpen = false;
        uint32_t pubMaxMessageSize = 0;
        bool replyPending = false;
        detail::EvmReply pendingReply = {};
        bool holding = false;
        bool heldAnswered = false;  // a publish (answered at the end of the hold), not a post
        MessagePtr heldMessage;
        std::vector<uint32_t> heldTargets;  // queue ids still without room
        uint64_t holdDeadline = 0;

        // Queue: the messages waiting for room in the socket, and the subscribed classes.
        uint32_t queueId = 0;
        uint32_t quotaMessages = 0;
        std::deque<MessagePtr> outbox;
        size_t outboxBytes = 0;
        bool flushDue = false;  // messages were queued in this turn of the loop
        std::set<uint32_t> classes;
    };

    Impl();
    ~Impl();

    EventManagerDaemon::OpenResult open(const std::string& socketPath);
    EventManagerDaemon::OpenResult adopt(int listeningSocket);  // evmdservice.cpp
    bool run();
    void requestStop();
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    unsigned busyPollUs = kDefaultBusyPollUs;  // at most kMaxBusyPollUs
    EventManagerDaemon::LogSink logSink = nullptr;
    void* logContext = nullptr;
    EventManagerDaemon::TurnHook turnHook = nullptr;
    void* turnContext = nullptr;
    unsigned turnMaxSleepMs = 0;
    std::string path;

private:
    void closeListener();
    void reportTurn();
    void accept();
    void readFrom(Connection& c);
    void handleRequest(Connection& c, const unsigned char* frame, size_t length, size_t received);
    void handlePublish(Connection& c, const unsigned char* message, size_t length, bool answered);
    void answerPublish(Connection& c, bool answered, uint32_t result, uint32_t error);
    void reply(Connection& c, uint32_t op, uint32_t result, uint32_t error, uint32_t value = 0);
    void flushReply(Connection& c);
    void flushOutbox(Connection& c);
    void flushDueOutboxes();
    bool hasRoom(const Connection& queue, size_t length) const;
    void enqueue(Connection& queue, const MessagePtr& message);
    void progressHold(Connection& c, uint64_t now);
    void cutOff(Connection& queue, uint64_t heldMs);
    void closeConnection(Connection& c);
    Connection* queueById(uint32_t id);

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_stop{false};
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    unsigned m_nextConnection = 1;
    uint32_t m_nextQueueId = 1;
    std::map<int, std::unique_ptr<Connection> > m_connections;  // by descriptor
    std::vector<int> m_flushDue;  // queues that got messages in this turn
};

}  // namespace platform
