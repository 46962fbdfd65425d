// The event manager client: the read queue it owns, the process's publisher queue it uses, and
// the log records and assertion reports of each step.
#include "soa/messaging/eventmanagerclientgen2.h"

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/evm.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"

namespace soa {
namespace messaging {

namespace {

// The read queue: memory on demand, no limit on the number of messages, room for the largest
// event-manager message.
const DWORD kReadQueueOptionsSize = 20;
const DWORD kReadQueueMaxMessageSize = 4096;
// ReadMsgQueue runs right after the wait has signalled, so it needs hardly any time.
const DWORD kReadTimeoutMs = 1;

}  // namespace

EventManagerClientGen2::EventManagerClientGen2() : m_readQueueHandle((HANDLE)-1) {}

EventManagerClientGen2::~EventManagerClientGen2() {}

bool EventManagerClientGen2::createPublisherQueue(const WCHAR* queueName, DWORD maxMessageSize,
                                                  DWORD maxMessages) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::createPublisherQueue");
    CORE_LOG_TRACE(core::log::soaLogger(),
                   CORE_WTEXT("EventManagerClientGen2::createPublisherQueue(%s,%d,%d)"),
                   queueName, maxMessageSize, maxMessages);

    CORE_ASSERT((HANDLE)-1 == m_readQueueHandle);
    if ((HANDLE)-1 == m_readQueueHandle) {
        MSGQUEUEOPTIONS options;
        options.dwSize = kReadQueueOptionsSize;
        options.dwFlags = MSGQUEUE_NOPRECOMMIT;
        options.dwMaxMessages = 0;
        options.cbMaxMessage = kReadQueueMaxMessageSize;
        options.bReadAccess = TRUE;
        HANDLE handle = CreateMsgQueue(0, &options);
        // The platform gives null for a queue it could not create; either way there is none.
        m_readQueueHandle = handle != 0 ? handle : (HANDLE)-1;
    }
    if ((HANDLE)-1 == m_readQueueHandle) {
        const DWORD error = GetLastError();
        CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::createPublisherQueue: CreateMsgQueue error 0x%x"),
                       error);
        CORE_ASSERT(false);
        return false;
    }

    if (EVMCreatePubQ(queueName, maxMessageSize, maxMessages) == 1) return true;
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::createPublisherQueue: EVMCreatePubQ error 0x%x"),
                   error);
    CORE_ASSERT(false);
    return false;
}

bool EventManagerClientGen2::closePublisherQueue() {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::closePublisherQueue");
    CORE_LOG_TRACE(core::log::soaLogger(),
                   CORE_WTEXT("EventManagerClientGen2::closePublisherQueue()"));
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);

    bool result = true;
    if (EVMUnsubscribe(m_readQueueHandle, 0) != 1) {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x%x"),
                       error);
        CORE_ASSERT(false);
        result = false;
    }
    if (CloseMsgQueue(m_readQueueHandle) == TRUE) {
        m_readQueueHandle = (HANDLE)-1;
    } else {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::closePublisherQueue: CloseMsgQueue error 0x%x"),
                       error);
        CORE_ASSERT(false);
        result = false;
    }
    if (EVMClosePubQ() != 1) {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::closePublisherQueue: EVMClosePubQ error 0x%x"),
                       error);
        CORE_ASSERT(false);
        result = false;
    }
    return result;
}

bool EventManagerClientGen2::writePublisherQueue(const EVMMSG* message) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::writePublisherQueue");
    if (EVMWritePubQ(message) == 1) return true;
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::writePublisherQueue: EVMWritePubQ error 0x%x"),
                   error);
    CORE_ASSERT(false);
    return false;
}

bool EventManagerClientGen2::subscribe(EventClassId eventClass) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::subscribe");
    CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"),
                   eventClass);
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);
    if (EVMSubscribe(m_readQueueHandle, eventClass) == 1) return true;
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::subscribe: EVMSubscribe error 0x%x"), error);
    CORE_ASSERT(false);
    return false;
}

bool EventManagerClientGen2::unsubscribe(EventClassId eventClass) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::unsubscribe");
    CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::unsubscribe(%d)"),
                   eventClass);
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);
    if (EVMUnsubscribe(m_readQueueHandle, eventClass) == 1) return true;
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x%x"),
                   error);
    CORE_ASSERT(false);
    return false;
}

bool EventManagerClientGen2::readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::readNextMessage");
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);
    CORE_ASSERT(buf);
    CORE_ASSERT(buflen >= sizeof(EVMMSG));
    CORE_ASSERT(buflen <= 4096);

    DWORD ignoredBytesRead = 0;
    if (!bytesRead) bytesRead = &ignoredBytesRead;
    *bytesRead = 0;
    if (!buf) {
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::readNextMessage: Given buffer is NULL"));
        CORE_ASSERT(false);
        return false;
    }
    if (WaitForSingleObject(m_readQueueHandle, INFINITE) == WAIT_FAILED) {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::readNextMessage: WaitForSingleObject error 0x%x"),
                       error);
        return false;
    }
    DWORD flags = 0;
    if (ReadMsgQueue(m_readQueueHandle, buf, buflen, bytesRead, kReadTimeoutMs, &flags) == TRUE) {
        return true;
    }
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0x%x"),
                   error);
    return false;
}

bool EventManagerClientGen2::readNextMessageWithin(EVMMSG* buf, DWORD buflen, DWORD* bytesRead,
                                                   DWORD timeoutMs, bool* timedOut) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::readNextMessageWithin");
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);
    CORE_ASSERT(buf);
    CORE_ASSERT(buflen >= sizeof(EVMMSG));
    CORE_ASSERT(buflen <= 4096);

    bool ignoredTimedOut = false;
    if (!timedOut) timedOut = &ignoredTimedOut;
    DWORD ignoredBytesRead = 0;
    if (!bytesRead) bytesRead = &ignoredBytesRead;
    *timedOut = false;
    *bytesRead = 0;
    if (!buf) {
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::readNextMessageWithin: Given buffer is NULL"));
        CORE_ASSERT(false);
        return false;
    }
    const DWORD waited = WaitForSingleObject(m_readQueueHandle, timeoutMs);
    if (waited == WAIT_TIMEOUT) {
        *timedOut = true;
        return false;
    }
    if (waited == WAIT_FAILED) {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::readNextMessageWithin: WaitForSingleObject error 0x%x"),
                       error);
        return false;
    }
    DWORD flags = 0;
    if (ReadMsgQueue(m_readQueueHandle, buf, buflen, bytesRead, kReadTimeoutMs, &flags) == TRUE) {
        return true;
    }
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::readNextMessageWithin: ReadMsgQueue error 0x%x"),
                   error);
    return false;
}

}  // namespace messaging
}  // namespace soa
