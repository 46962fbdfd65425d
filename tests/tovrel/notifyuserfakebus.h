// A scripted event manager for the notification sequence's in-process tests: it stands in for
// the queue, wait and event-manager calls (platform::setEventManagerCalls), answers each with
// what the test set, delivers the scripted messages to the read queue one per read, and keeps a
// log of every call with the virtual clock's tick, so that a test can say which steps ran, in
// which order and when.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/types.h"

namespace notifyusertest {

typedef std::vector<uint8_t> Bytes;

// What the read queue has for the sequence's next read.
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

class FakeBus : public platform::EventManagerCalls {
public:
    // Installs itself; the destructor restores the real calls.
    FakeBus();
    ~FakeBus() override;
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // ---- Script ----
    void deliver(const Bytes& message, DWORD arrivesAfterMs = 0);
    void deliver(const Delivery& delivery) { m_script.push_back(delivery); }
    void failWaits(unsigned count, DWORD error);
    void failReads(unsigned count, DWORD error);
    // Results of the calls (1 or TRUE unless set); a failing call sets error as the last error.
    HANDLE createMsgQueueResult;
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
    HANDLE readQueue() const { return m_handle; }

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

private:
    void record(const std::string& what);

    HANDLE m_handle;
    std::deque<Delivery> m_script;
    std::vector<BusCall> m_calls;
    std::vector<Bytes> m_published;
    std::vector<DWORD> m_waitLimits;
    unsigned m_writes = 0;
};

// ---- Messages as the interaction manager (7.9) sends them to the library (4.1) ----
// The answer, built by the framework's own building constructor.
Bytes resultMessage(DWORD vrResourceResult, unsigned short activity = 67);
// A framework message from 7.9 to 4.1, byte by byte: header (event 104000), addressing block,
// payload identifier, payload and the magic word.
Bytes frameworkMessage(uint32_t payloadId, const Bytes& payload);
// The control value of a published VR resource control message (payload bytes 0-3).
uint32_t controlValue(const Bytes& message);
uint32_t word(const Bytes& bytes, size_t offset);
void putWord(Bytes& bytes, size_t offset, uint32_t value);

}  // namespace notifyusertest
