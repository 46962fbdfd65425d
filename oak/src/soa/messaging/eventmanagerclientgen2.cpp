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

// A platform call that failed: its error record, then the report in the name of the operation
// that made it and at the line of the call. Returns false, the operation's result.
bool callFailed(DWORD error, const WCHAR* errorFormat, const char* function, int line) {
    CORE_LOG_ERROR(core::log::defaultLogger(), errorFormat, error);
    CORE_ASSERT_AT(false, "false", function, line);
    return false;
}

typedef int (*SubscriptionCall)(HANDLE readQueue, DWORD eventClass);

// Subscribing and cancelling take the same steps: the trace, the read queue's check, the call
// and, when it fails, its error (reported at line, the operation's own).
bool changeSubscription(HANDLE readQueue, EventClassId eventClass, SubscriptionCall call,
                        const WCHAR* traceFormat, const WCHAR* errorFormat, const char* function,
                        int line) {
    CORE_LOG_TRACE(core::log::soaLogger(), traceFormat, eventClass);
    CORE_ASSERT_AT((HANDLE)-1 != readQueue, "(HANDLE)-1 != m_readQueueHandle", function, __LINE__);
    if (call(readQueue, eventClass) == 1) return true;
    return callFailed(GetLastError(), errorFormat, function, line);
}

// The read of both forms of readNextMessage: the wait (without limit when timedOut is null; a
// timed wait that runs out sets *timedOut and writes no record), then the read itself. Both
// forms write the same records and reports, those of readNextMessage.
bool readNext(HANDLE readQueue, EVMMSG* buf, DWORD buflen, DWORD* bytesRead, DWORD timeoutMs,
              bool* timedOut) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::readNextMessage");
    CORE_ASSERT_TEXT((HANDLE)-1 != readQueue, "(HANDLE)-1 != m_readQueueHandle");
    CORE_ASSERT(buf);
    CORE_ASSERT(buflen >= sizeof(EVMMSG));
    CORE_ASSERT(buflen <= 4096);

    DWORD ignoredBytesRead = 0;
    if (!bytesRead) bytesRead = &ignoredBytesRead;
    if (timedOut) *timedOut = false;
    *bytesRead = 0;
    if (!buf) {
        CORE_LOG_ERROR(core::log::defaultLogger(),
                       CORE_WTEXT("EventManagerClientGen2::readNextMessage: Given buffer is NULL"));
        CORE_ASSERT(false);
        return false;
    }
    const DWORD waited = WaitForSingleObject(readQueue, timedOut ? timeoutMs : INFINITE);
    if (timedOut && waited == WAIT_TIMEOUT) {
        *timedOut = true;
        return false;
    }
    if (waited == WAIT_FAILED) {
        const DWORD error = GetLastError();
        CORE_LOG_ERROR(
            core::log::defaultLogger(),
            CORE_WTEXT("EventManagerClientGen2::readNextMessage: WaitForSingleObject error 0x%x"),
            error);
        return false;
    }
    DWORD flags = 0;
    if (ReadMsgQueue(readQueue, buf, buflen, bytesRead, kReadTimeoutMs, &flags) == TRUE) {
        return true;
    }
    const DWORD error = GetLastError();
    CORE_LOG_ERROR(core::log::defaultLogger(),
                   CORE_WTEXT("EventManagerClientGen2::readNextMessage: ReadMsgQueue error 0x%x"),
                   error);
    return false;
}

}  // namespace

EventManagerClientGen2::EventManagerClientGen2() : m_readQueueHandle((HANDLE)-1) {}

EventManagerClientGen2::~EventManagerClientGen2() {}

bool EventManagerClientGen2::createPublisherQueue(const WCHAR* queueName, DWORD maxMessageSize,
                                                  DWORD maxMessages) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::createPublisherQueue");
    CORE_LOG_TRACE(core::log::soaLogger(),
                   CORE_WTEXT("EventManagerClientGen2::createPublisherQueue(%s,%d,%d)"), queueName,
                   maxMessageSize, maxMessages);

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
        return callFailed(
            error,
            CORE_WTEXT("EventManagerClientGen2::createPublisherQueue: CreateMsgQueue error 0x%x"),
            core_assert_function_name, __LINE__);
    }

    if (EVMCreatePubQ(queueName, maxMessageSize, maxMessages) == 1) return true;
    return callFailed(
        GetLastError(),
        CORE_WTEXT("EventManagerClientGen2::createPublisherQueue: EVMCreatePubQ error 0x%x"),
        core_assert_function_name, __LINE__);
}

bool EventManagerClientGen2::closePublisherQueue() {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::closePublisherQueue");
    CORE_LOG_TRACE(core::log::soaLogger(),
                   CORE_WTEXT("EventManagerClientGen2::closePublisherQueue()"));
    CORE_ASSERT((HANDLE)-1 != m_readQueueHandle);

    bool result = true;
    if (EVMUnsubscribe(m_readQueueHandle, 0) != 1) {
        result =
            callFailed(GetLastError(),
                       CORE_WTEXT("EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x%x"),
                       core_assert_function_name, __LINE__);
    }
    if (CloseMsgQueue(m_readQueueHandle) == TRUE) {
        m_readQueueHandle = (HANDLE)-1;
    } else {
        result = callFailed(
            GetLastError(),
            CORE_WTEXT("EventManagerClientGen2::closePublisherQueue: CloseMsgQueue error 0x%x"),
            core_assert_function_name, __LINE__);
    }
    if (EVMClosePubQ() != 1) {
        result = callFailed(
            GetLastError(),
            CORE_WTEXT("EventManagerClientGen2::closePublisherQueue: EVMClosePubQ error 0x%x"),
            core_assert_function_name, __LINE__);
    }
    return result;
}

bool EventManagerClientGen2::writePublisherQueue(const EVMMSG* message) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::writePublisherQueue");
    if (EVMWritePubQ(message) == 1) return true;
    return callFailed(
        GetLastError(),
        CORE_WTEXT("EventManagerClientGen2::writePublisherQueue: EVMWritePubQ error 0x%x"),
        core_assert_function_name, __LINE__);
}

bool EventManagerClientGen2::subscribe(EventClassId eventClass) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::subscribe");
    return changeSubscription(
        m_readQueueHandle, eventClass, EVMSubscribe,
        CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"),
        CORE_WTEXT("EventManagerClientGen2::subscribe: EVMSubscribe error 0x%x"),
        core_assert_function_name, __LINE__);
}

bool EventManagerClientGen2::unsubscribe(EventClassId eventClass) {
    CORE_FUNCTION_NAME("soa::messaging::EventManagerClientGen2::unsubscribe");
    return changeSubscription(
        m_readQueueHandle, eventClass, EVMUnsubscribe,
        CORE_WTEXT("EventManagerClientGen2::unsubscribe(%d)"),
        CORE_WTEXT("EventManagerClientGen2::unsubscribe: EVMUnsubscribe error 0x%x"),
        core_assert_function_name, __LINE__);
}

bool EventManagerClientGen2::readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead) {
    return readNext(m_readQueueHandle, buf, buflen, bytesRead, INFINITE, nullptr);
}

bool EventManagerClientGen2::readNextMessage(EVMMSG* buf, DWORD buflen, DWORD* bytesRead,
                                             DWORD timeoutMs, bool* timedOut) {
    bool ignoredTimedOut = false;
    return readNext(m_readQueueHandle, buf, buflen, bytesRead, timeoutMs,
                    timedOut ? timedOut : &ignoredTimedOut);
}

}  // namespace messaging
}  // namespace soa
