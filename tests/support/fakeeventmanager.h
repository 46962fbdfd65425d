// An in-process event manager for the tests of code that talks on the bus: it stands in for the
// queue, wait and event-manager calls (platform::setEventManagerCalls), delivers scripted
// messages to the read queues one per read, keeps a log of every call with the virtual clock's
// tick, tracks the queues and subscriptions that are open, and can fail any call: by a result
// set for that call, or the k-th call of all (and, if asked, every later one).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/testhooks.h"
#include "platform/types.h"

namespace testsupport {

typedef std::vector<uint8_t> Bytes;

// What the read queue has for the next read.
struct Delivery {
    enum Kind {
        Message,     // the wait signals and the read copies bytes
        WaitFailed,  // the wait fails with error
        ReadFailed,  // the wait signals, the read fails with error
    };
    Kind kind = Message;
    Bytes bytes;
    // The bytes-read count the read reports; -1: bytes.size(). Only min(bytes, buffer) is copied.
    long reportedBytesRead = -1;
    DWORD error = 0;
    // Milliseconds on the clock before it arrives; a timed wait shorter than that times out.
    DWORD arrivesAfterMs = 0;
    // Runs just before it is handed over (for example to arm an allocation failure).
    std::function<void()> before;
};

struct BusCall {
    std::string what;  // "CreateMsgQueue", "EVMSubscribe 104", "EVMWritePubQ 77247", ...
    DWORD tick;        // GetTickCount when it was made
};

class FakeEventManager : public platform::EventManagerCalls {
public:
    // Installs itself; the destructor restores the real calls.
    FakeEventManager();
    ~FakeEventManager() override;
    FakeEventManager(const FakeEventManager&) = delete;
    FakeEventManager& operator=(const FakeEventManager&) = delete;

    // ---- Script ----
    void deliver(const Bytes& message, DWORD arrivesAfterMs = 0);
    void deliver(const Delivery& delivery) { m_script.push_back(delivery); }
    void failWaits(unsigned count, DWORD error);
    void failReads(unsigned count, DWORD error);
    // Results of the calls (1 or TRUE unless set); a failing call sets error as the last error.
    int createMsgQueueResult = 1;
    DWORD createMsgQueueError = 8;  // ERROR_NOT_ENOUGH_MEMORY
    int createPubQResult = 1;
    DWORD createPubQError = 5;  // ERROR_ACCESS_DENIED
    int subscribeResult = 1;
    DWORD subscribeError = 87;  // ERROR_INVALID_PARAMETER
    // The k-th write (1-based) that is listed here fails with writeError.
    std::vector<unsigned> failingWrites;
    DWORD writeError = 1460;  // ERROR_TIMEOUT
    int unsubscribeResult = 1;
    BOOL closeMsgQueueResult = TRUE;
    int closePubQResult = 1;
    // The k-th call (1-based, counted over every call) fails as a lost connection would, with
    // andAfter every later one too; k 0: none fails. A failing close still closes.
    void failCall(unsigned long k, bool andAfter) {
        m_failAt = k;
        m_failAfter = andAfter;
    }
    // Runs at each call, before it is answered.
    std::function<void(const BusCall&)> onCall;

    // ---- What happened ----
    const std::vector<BusCall>& calls() const { return m_calls; }
    std::vector<std::string> callNames() const;
    // The calls whose text starts with prefix.
    std::vector<BusCall> callsNamed(const std::string& prefix) const;
    bool called(const std::string& prefix) const { return !callsNamed(prefix).empty(); }
    // Every published message, as written.
    const std::vector<Bytes>& published() const { return m_published; }
    // The time limits of the waits, in order (INFINITE for none).
    const std::vector<DWORD>& waitLimits() const { return m_waitLimits; }
    size_t undelivered() const { return m_script.size(); }
    // The read queue created last (0 before the first).
    HANDLE readQueue() const { return m_lastQueue; }
    int readQueuesCreated() const { return m_queuesCreated; }
    int openReadQueues() const { return static_cast<int>(m_openQueues.size()); }
    bool publisherQueueOpen() const { return m_publisherOpen; }
    bool subscribed(DWORD eventClass) const;
    // Whether a call was passed a queue handle that this bus had not handed out or had closed.
    bool foreignHandleSeen() const { return m_foreignHandle; }

    // ---- EventManagerCalls ----
    HANDLE createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) override;
    BOOL readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                      DWORD timeoutMs, DWORD* flags) override;
    BOOL closeMsgQueue(HANDLE queue) override;
    DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) override;
    int createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) override;
    int closePubQ() override;
    int writePubQ(const EVMMSG* message) override;
    int subscribe(HANDLE readQueue, DWORD eventClass) override;
    int unsubscribe(HANDLE readQueue, DWORD eventClass) override;

protected:
    // Hooks for a stand-in of the peer behind the bus: a message was published, one was read.
    virtual void afterPublish(const Bytes&) {}
    virtual void afterDelivery(const Bytes&) {}

private:
    // Logs the call; true when the call-fault counter says this one fails.
    bool record(const std::string& what);
    bool isOpenQueue(HANDLE queue);
    void scriptFailures(Delivery::Kind kind, unsigned count, DWORD error);

    std::deque<Delivery> m_script;
    std::vector<BusCall> m_calls;
    std::vector<Bytes> m_published;
    std::vector<DWORD> m_waitLimits;
    std::vector<HANDLE> m_openQueues;
    std::vector<DWORD> m_subscriptions;
    HANDLE m_lastQueue = 0;
    int m_queuesCreated = 0;
    bool m_publisherOpen = false;
    bool m_foreignHandle = false;
    unsigned m_writes = 0;
    unsigned long m_failAt = 0;
    bool m_failAfter = false;
};

// ---- Messages as the interaction manager (7.9) sends them to the setup library (4.1) ----
// The answer, built by the framework's own building constructor.
Bytes resultMessage(DWORD vrResourceResult, unsigned short activity = 67);
// A framework message from 7.9 to 4.1, byte by byte: header (event 104000), addressing block,
// payload identifier, payload and the magic word.
Bytes frameworkMessage(uint32_t payloadId, const Bytes& payload);
// The control value of a published VR resource control message (payload bytes 0-3).
uint32_t controlValue(const Bytes& message);
// The little-endian word at offset (0 past the end); putWord grows bytes as needed.
uint32_t word(const Bytes& bytes, size_t offset);
void putWord(Bytes& bytes, size_t offset, uint32_t value);

}  // namespace testsupport
