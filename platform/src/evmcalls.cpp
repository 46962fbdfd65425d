// The event-manager calls of a process: one connection to the bus per process carries its
// publisher queue and its subscription requests, one synchronous request at a time. A lost
// connection fails the call in progress; the next call connects anew and reopens the publisher
// queue the process had, so a restarted daemon serves it again.
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "evmclient.h"
#include "platform/evm.h"

namespace platform {
namespace detail {

namespace {

struct ProcessConnection {
    std::mutex lock;
    int fd = -1;
    pid_t owner = 0;  // the process that connected (a forked child connects anew)
    bool pubQueueOpen = false;
    uint32_t pubMaxMessageSize = 0;
    uint32_t pubMaxMessages = 0;
    uint16_t pubName[kEvmMaxQueueName];
    size_t pubNameLength = 0;
    uint32_t refusal = 0;  // from a notice of the daemon: the next write fails with it
    uint64_t noticesCheckedMs = 0;
};

// The process id, without a system call on every write; a forked child learns its own.
std::atomic<pid_t> g_processId{0};

void forgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

pid_t processId() {
    pid_t id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, forgetProcessId);
        (void)registered;
        id = getpid();
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

ProcessConnection& processConnection() {
    static ProcessConnection* connection = new ProcessConnection;  // lives as long as the process
    return *connection;
}

void dropLocked(ProcessConnection& c) {
    if (c.fd >= 0) ::close(c.fd);  // in a forked child only its own copy closes
    c.fd = -1;
}

bool exchangeLocked(ProcessConnection& c, const EvmRequestHead& head, const void* payload,
                    size_t length, EvmReply* reply) {
    if (!exchange(c.fd, head, payload, length, reply, nullptr, &c.refusal)) {
        const DWORD error = GetLastError();
        dropLocked(c);
        SetLastError(error);
        return false;
    }
    return true;
}

// Connects when the process has no connection (or only its parent's); false with the last
// error set when the bus cannot be reached.
bool ensureConnectedLocked(ProcessConnection& c) {
    if (c.fd >= 0 && c.owner == processId()) return true;
    if (c.owner != processId()) {
        // Inherited through fork: the parent's connection and publisher queue stay the parent's.
        dropLocked(c);
        c.pubQueueOpen = false;
        c.refusal = 0;
    }
    c.fd = connectBus();
    if (c.fd < 0) return false;
    c.owner = processId();
    if (c.pubQueueOpen) {
        EvmRequestHead head = {kEvmOpCreatePubQ, c.pubMaxMessageSize, c.pubMaxMessages};
        EvmReply reply;
        if (!exchangeLocked(c, head, c.pubName, c.pubNameLength * 2, &reply)) return false;
        if (reply.result != 1) {
            c.pubQueueOpen = false;
        }
    }
    return true;
}

// One request on the process connection; the reply's result is the call's result. A request
// that could not be sent at all (the daemon went away since the last call) is sent once more
// on a new connection, so a restarted daemon serves it.
int request(const EvmRequestHead& head, const void* payload, size_t length) {
    ProcessConnection& c = processConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    EvmReply reply;
    for (int attempt = 0;; ++attempt) {
        if (!ensureConnectedLocked(c)) return 0;
        bool delivered = false;
        if (exchange(c.fd, head, payload, length, &reply, &delivered, &c.refusal)) break;
        const DWORD error = GetLastError();
        dropLocked(c);
        SetLastError(error);
        // A daemon that did not take the request in time keeps its failure, as for a post.
        if (delivered || error == ERROR_TIMEOUT || attempt > 0) return 0;
    }
    if (reply.result != 1) {
        SetLastError(reply.error);
        return 0;
    }
    return 1;
}

bool queueIdOf(HANDLE readQueue, uint32_t* queueId) {
    std::shared_ptr<ReadQueue> queue = findQueue(readQueue);
    if (!queue) return false;
    *queueId = queue->queueId;
    return true;
}

}  // namespace

}  // namespace detail

void resetBusConnection() {
    detail::ProcessConnection& c = detail::processConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    detail::dropLocked(c);
    c.pubQueueOpen = false;
    c.refusal = 0;
}

}  // namespace platform

using namespace platform::detail;

int EVMCreatePubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->createPubQ(name, maxMessageSize, maxMessages);
    }
    if (maxMessageSize < kEvmHeaderSize || maxMessageSize > kEvmMaxMessage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t nameLength = 0;
    while (name && name[nameLength]) {
        if (++nameLength > kEvmMaxQueueName) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
    }
    ProcessConnection& c = processConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!ensureConnectedLocked(c)) return 0;
    uint16_t wireName[kEvmMaxQueueName];
    for (size_t i = 0; i < nameLength; ++i) wireName[i] = name[i];
    EvmRequestHead head = {kEvmOpCreatePubQ, maxMessageSize, maxMessages};
    EvmReply reply;
    if (!exchangeLocked(c, head, wireName, nameLength * 2, &reply)) return 0;
    if (reply.result != 1) {
        SetLastError(reply.error);
        return 0;
    }
    c.pubQueueOpen = true;
    c.pubMaxMessageSize = maxMessageSize;
    c.pubMaxMessages = maxMessages;
    memcpy(c.pubName, wireName, nameLength * 2);
    c.pubNameLength = nameLength;
    return 1;
}

int EVMClosePubQ() {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) return calls->closePubQ();
    ProcessConnection& c = processConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.owner != processId() || !c.pubQueueOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    c.pubQueueOpen = false;
    if (c.fd < 0) return 1;  // the daemon that held it is gone: nothing is left to close
    EvmRequestHead head = {kEvmOpClosePubQ, 0, 0};
    EvmReply reply;
    if (!exchangeLocked(c, head, 0, 0, &reply)) return 0;
    if (reply.result != 1) {
        SetLastError(reply.error);
        return 0;
    }
    return 1;
}

int EVMWritePubQ(const EVMMSG* message) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) return calls->writePubQ(message);
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The header says how long the message is; nothing past the largest message is read.
    const uint64_t length = static_cast<uint64_t>(message->size) + kEvmHeaderSize;
    if (length > kEvmMaxMessage) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The message is posted: checked here by the daemon's own rules, then sent without waiting
    // for the daemon, which delivers the messages of one connection in the order they were
    // written. The socket's buffer is the publisher queue; when the daemon holds this process
    // (its share of a subscriber's queue is full), the send waits as the answer of a publish
    // would have. A post that the daemon refused later (over the share of a queue, longer than
    // a queue takes, no memory) comes back as a notice: the first write that finds it (within a
    // millisecond of its coming, or after any request) fails with its error, and sends nothing.
    ProcessConnection& c = processConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    for (int attempt = 0;; ++attempt) {
        if (!ensureConnectedLocked(c)) return 0;
        if (!c.pubQueueOpen) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (length > c.pubMaxMessageSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        const EvmRequestHead head = {kEvmOpPost, 0, 0};
        // Looked for at most once a millisecond, so that a publisher that writes without pause
        // does not pay a receive on every write (docs/PERFORMANCE.md).
        const uint64_t now = realNowMs();
        if (c.refusal == 0 && now != c.noticesCheckedMs) {
            c.noticesCheckedMs = now;
            takeNotices(c.fd, &c.refusal);
        }
        if (c.refusal != 0) {
            SetLastError(c.refusal);
            c.refusal = 0;
            return 0;
        }
        if (post(c.fd, head, message, static_cast<size_t>(length))) return 1;
        const DWORD error = GetLastError();
        dropLocked(c);
        SetLastError(error);
        // A connection that was already lost is replaced once, as for a request; a daemon that
        // did not take the message in time keeps its failure.
        if (error == ERROR_TIMEOUT || attempt > 0) return 0;
    }
}

int EVMSubscribe(HANDLE readQueue, DWORD eventClass) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->subscribe(readQueue, eventClass);
    }
    uint32_t queueId = 0;
    if (!queueIdOf(readQueue, &queueId)) return 0;
    EvmRequestHead head = {kEvmOpSubscribe, queueId, eventClass};
    return request(head, 0, 0);
}

int EVMUnsubscribe(HANDLE readQueue, DWORD eventClass) {
    if (platform::EventManagerCalls* calls = eventManagerCalls()) {
        return calls->unsubscribe(readQueue, eventClass);
    }
    uint32_t queueId = 0;
    if (!queueIdOf(readQueue, &queueId)) return 0;
    EvmRequestHead head = {kEvmOpUnsubscribe, queueId, eventClass};
    return request(head, 0, 0);
}
