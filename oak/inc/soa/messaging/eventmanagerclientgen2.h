// The framework's client of the platform's event manager: one read queue into which the event
// manager delivers the messages of the subscribed event classes, and the process's publisher
// queue to send. Every operation reports success as a boolean and logs its failures.
#pragma once

#include "platform/evm.h"
#include "platform/types.h"
#include "soa/messaging/addressableovereventmanger.h"

namespace soa {
namespace messaging {

class IEventManagerClient {
public:
    virtual ~IEventManagerClient() {}
    virtual bool createPublisherQueue(const WCHAR* queueName, DWORD maxMessageSize,
                                      DWORD maxMessages) = 0;
    virtual bool closePublisherQueue() = 0;
    virtual bool writePublisherQueue(const EVMMSG* message) = 0;
    virtual bool subscribe(EventClassId eventClass) = 0;
    virtual bool unsubscribe(EventClassId eventClass) = 0;
    virtual bool readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead) = 0;
};

// The client holds the read queue handle only; its destructor releases nothing, so the owner
// calls closePublisherQueue before destroying it (destroying an open client leaves both queues
// open).
class EventManagerClientGen2 : public IEventManagerClient {
public:
    EventManagerClientGen2();
    ~EventManagerClientGen2() override;
    EventManagerClientGen2(const EventManagerClientGen2&) = delete;
    EventManagerClientGen2& operator=(const EventManagerClientGen2&) = delete;

    // Creates the read queue when there is none (a creation that gives no handle fails), then
    // the process's publisher queue. The read queue stays open when the latter fails.
    bool createPublisherQueue(const WCHAR* queueName, DWORD maxMessageSize,
                              DWORD maxMessages) override;
    // Cancels every subscription, closes the read queue and the publisher queue; all three are
    // attempted, and the result is true only when all three succeeded.
    bool closePublisherQueue() override;
    // Publishes through the process's publisher queue; needs no read queue.
    bool writePublisherQueue(const EVMMSG* message) override;
    bool subscribe(EventClassId eventClass) override;
    bool unsubscribe(EventClassId eventClass) override;
    // Waits without a time limit for the next delivered message and copies it into buf. A null
    // bytesRead is tolerated (the length is then not reported).
    bool readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead) override;
    // The same read with a bound: gives up after timeoutMs, and then returns false with
    // *timedOut true and writes no record. *timedOut is false after every other outcome; the
    // records and reports are those of the unbounded read.
    bool readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead, DWORD timeoutMs,
                         bool* timedOut);

    HANDLE readQueueHandle() const { return m_readQueueHandle; }

private:
    HANDLE m_readQueueHandle;
};

}  // namespace messaging
}  // namespace soa
