// The in-process event manager of the bus tests (see fakeeventmanager.h), and the messages it
// delivers.
#include "support/fakeeventmanager.h"

#include <string.h>

#include <algorithm>

#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "platform/littleendian.h"
#include "platform/sync.h"
#include "platform/testhooks.h"
#include "soa/messaging/messageaccessor.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/wtext.h"
#include "tovrel/busidentity.h"

namespace testsupport {

namespace {

// Answers the platform's event manager calls inside the test process, from a script, while the
// object lives. Tests queue messages and failures in m_script; waitForSingleObject looks at the
// front entry and moves the platform's clock instead of sleeping, and readMsgQueue then takes the
// entry off. Each bus call passes through record, which logs it and says whether it is one the
// test wants to fail. Accepted writes are kept as copies in m_published. The free functions at the
// end build and inspect the message bytes that go through it.
const uintptr_t kFirstQueueHandle = 0x7E570000u;

}  // namespace

FakeEventManager::FakeEventManager() { platform::setEventManagerCalls(this); }

FakeEventManager::~FakeEventManager() { platform::setEventManagerCalls(nullptr); }

// The delay runs down only once the entry is at the front of the script, so delays of successive
// messages add up.
void FakeEventManager::deliver(const Bytes& message, DWORD arrivesAfterMs) {
    Delivery delivery;
    delivery.bytes = message;
    delivery.arrivesAfterMs = arrivesAfterMs;
    m_script.push_back(delivery);
}

void FakeEventManager::failWaits(unsigned count, DWORD error) {
    scriptFailures(Delivery::WaitFailed, count, error);
}

// Unlike a failed wait, such an entry lets waitForSingleObject succeed and is used up by the read
// that follows.
void FakeEventManager::failReads(unsigned count, DWORD error) {
    scriptFailures(Delivery::ReadFailed, count, error);
}

void FakeEventManager::scriptFailures(Delivery::Kind kind, unsigned count, DWORD error) {
    Delivery delivery;
    delivery.kind = kind;
    delivery.error = error;
    for (unsigned i = 0; i < count; ++i) m_script.push_back(delivery);
}

std::vector<std::string> FakeEventManager::callNames() const {
    std::vector<std::string> names;
    for (const BusCall& call : m_calls) names.push_back(call.what);
    return names;
}

std::vector<BusCall> FakeEventManager::callsNamed(const std::string& prefix) const {
    std::vector<BusCall> found;
    for (const BusCall& call : m_calls)
        if (call.what.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
}

bool FakeEventManager::subscribed(DWORD eventClass) const {
    return std::find(m_subscriptions.begin(), m_subscriptions.end(), eventClass) !=
           m_subscriptions.end();
}

// Calls are numbered from 1 across all kinds, and m_failAt 0 turns failing off. With m_failAt 3
// only the third call fails; with m_failAfter set, the fourth and later ones fail too. onCall runs
// before the decision, so a change it makes to these settings applies to the current call.
bool FakeEventManager::record(const std::string& what) {
    m_calls.push_back(BusCall{what, GetTickCount()});
    if (onCall) onCall(m_calls.back());
    const unsigned long k = m_calls.size();
    return m_failAt != 0 && (k == m_failAt || (m_failAfter && k > m_failAt));
}

// A handle that was already closed counts as foreign too, and the flag stays set after a later
// good call.
bool FakeEventManager::isOpenQueue(HANDLE queue) {
    if (std::find(m_openQueues.begin(), m_openQueues.end(), queue) != m_openQueues.end())
        return true;
    m_foreignHandle = true;
    return false;
}

HANDLE FakeEventManager::createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) {
    std::string what = "CreateMsgQueue";
    if (name) what += " named";
    if (options)
        what += " " + std::to_string(options->dwSize) + "," + std::to_string(options->dwFlags) +
                "," + std::to_string(options->dwMaxMessages) + "," +
                std::to_string(options->cbMaxMessage) + "," + std::to_string(options->bReadAccess);
    // record stands first so that a call with null options is still logged and numbered.
    if (record(what) || options == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    if (!createMsgQueueResult) {
        SetLastError(createMsgQueueError);
        return 0;
    }
    ++m_queuesCreated;
    // The count has already gone up, so the first handle is 0x7E570001. Numbers are not used again
    // after a close, which lets isOpenQueue tell an old handle from a new one.
    m_lastQueue = reinterpret_cast<HANDLE>(kFirstQueueHandle + m_queuesCreated);
    m_openQueues.push_back(m_lastQueue);
    return m_lastQueue;
}

DWORD FakeEventManager::waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    m_waitLimits.push_back(milliseconds);
    if (record("WaitForSingleObject")) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return WAIT_FAILED;
    }
    if (!isOpenQueue(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (m_script.empty()) {
        // Nothing more comes: a timed wait runs out, a wait without limit would never return.
        if (milliseconds == INFINITE) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return WAIT_FAILED;
        }
        platform::advanceClock(milliseconds);
        return WAIT_TIMEOUT;
    }
    Delivery& next = m_script.front();
    if (next.arrivesAfterMs) {
        // A message due in 50 ms, waited for 20 ms at a time, times out twice (30, then 10 left)
        // and arrives 10 ms into the third wait. A delay equal to the limit counts as arrived.
        if (milliseconds != INFINITE && next.arrivesAfterMs > milliseconds) {
            platform::advanceClock(milliseconds);
            next.arrivesAfterMs -= milliseconds;
            return WAIT_TIMEOUT;
        }
        platform::advanceClock(next.arrivesAfterMs);
        next.arrivesAfterMs = 0;
    }
    if (next.kind == Delivery::WaitFailed) {
        // The error is copied because pop_front destroys the entry that next refers to. The wait
        // uses the entry up itself, as no read follows a failed wait.
        const DWORD error = next.error;
        if (next.before) next.before();
        m_script.pop_front();
        SetLastError(error);
        return WAIT_FAILED;
    }
    // The entry stays at the front for readMsgQueue, so repeated waits without a read keep
    // succeeding.
    return WAIT_OBJECT_0;
}

BOOL FakeEventManager::readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                                    DWORD timeoutMs, DWORD* flags) {
    const bool fail =
        record("ReadMsgQueue " + std::to_string(bufferSize) + " " + std::to_string(timeoutMs));
    if (bytesRead) *bytesRead = 0;
    if (flags) *flags = 0;
    if (fail) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    if (!isOpenQueue(queue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The read never waits: timeoutMs is only logged, and a message whose delay has not run out
    // gives a timeout without moving the clock.
    if (m_script.empty() || m_script.front().arrivesAfterMs || !buffer || !bytesRead) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    // Taken as a copy and removed before the hook runs, so the hook sees a script without this
    // entry.
    Delivery next = m_script.front();
    m_script.pop_front();
    if (next.before) next.before();
    if (next.kind != Delivery::Message) {
        SetLastError(next.error);
        return FALSE;
    }
    // A message longer than the buffer is cut, but its full size is reported: 100 bytes read into
    // 64 copy 64 and report 100. A reportedBytesRead of 0 or more replaces that figure and leaves
    // the copied bytes as they are.
    const size_t copied = next.bytes.size() < bufferSize ? next.bytes.size() : bufferSize;
    if (copied) memcpy(buffer, next.bytes.data(), copied);
    *bytesRead = next.reportedBytesRead < 0 ? static_cast<DWORD>(next.bytes.size())
                                            : static_cast<DWORD>(next.reportedBytesRead);
    afterDelivery(next.bytes);
    return TRUE;
}

BOOL FakeEventManager::closeMsgQueue(HANDLE queue) {
    // The result is held back until the queue is gone: a failure chosen by record returns FALSE
    // with the queue closed, while closeMsgQueueResult false leaves it open.
    const bool fail = record("CloseMsgQueue");
    if (!isOpenQueue(queue) || !closeMsgQueueResult) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_openQueues.erase(std::find(m_openQueues.begin(), m_openQueues.end(), queue));
    // Subscriptions are one list for all queues, so closing any open queue empties it.
    m_subscriptions.clear();
    if (fail) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    return TRUE;
}

int FakeEventManager::createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) {
    if (record("EVMCreatePubQ " + (name ? toUtf8(name) : std::string("(none)")) + " " +
               std::to_string(maxMessageSize) + " " + std::to_string(maxMessages))) {
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    if (createPubQResult != 1) {
        SetLastError(createPubQError);
        return createPubQResult;
    }
    m_publisherOpen = true;
    return 1;
}

int FakeEventManager::closePubQ() {
    // As in closeMsgQueue, a failure chosen by record still closes the publisher, but a
    // closePubQResult other than 1 leaves it open.
    const bool fail = record("EVMClosePubQ");
    if (!m_publisherOpen || closePubQResult != 1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return m_publisherOpen ? closePubQResult : 0;
    }
    m_publisherOpen = false;
    if (fail) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    return 1;
}

int FakeEventManager::writePubQ(const EVMMSG* message) {
    // Counted before any check, so the numbers in failingWrites start at 1 and include writes that
    // failed or had a null message.
    ++m_writes;
    Bytes copy;
    if (message) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
        copy.assign(bytes, bytes + soa::messaging::getMessageSize(message));
    }
    // A null message leaves copy empty, and controlValue then gives 0, so the log reads
    // "EVMWritePubQ 0".
    if (record("EVMWritePubQ " + std::to_string(controlValue(copy)))) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!m_publisherOpen || message == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    for (unsigned failing : failingWrites) {
        if (failing == m_writes) {
            SetLastError(writeError);
            return 0;
        }
    }
    m_published.push_back(copy);
    afterPublish(copy);
    return 1;
}

int FakeEventManager::subscribe(HANDLE readQueue, DWORD eventClass) {
    if (record("EVMSubscribe " + std::to_string(eventClass))) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!isOpenQueue(readQueue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (subscribeResult != 1) {
        SetLastError(subscribeError);
        return 0;
    }
    m_subscriptions.push_back(eventClass);
    return 1;
}

int FakeEventManager::unsubscribe(HANDLE readQueue, DWORD eventClass) {
    if (record("EVMUnsubscribe " + std::to_string(eventClass))) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!isOpenQueue(readQueue) || unsubscribeResult != 1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Class 0 drops all subscriptions. Another class loses each of its entries, since subscribe
    // adds one per call even for a class already listed.
    if (eventClass == 0) {
        m_subscriptions.clear();
    } else {
        m_subscriptions.erase(
            std::remove(m_subscriptions.begin(), m_subscriptions.end(), eventClass),
            m_subscriptions.end());
    }
    return 1;
}

// Gives 0 when the four bytes are not all there, which a caller cannot tell from a stored 0:
// offset 32 needs at least 36 bytes.
uint32_t word(const Bytes& bytes, size_t offset) {
    if (bytes.size() < offset + 4) return 0;
    return platform::le::read32(&bytes[offset]);
}

void putWord(Bytes& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    platform::le::write32(&bytes[offset], value);
}

// Offset 32 is where frameworkMessage puts the payload, so this is the payload's first word; with
// an empty payload it is the closing MESSAGE_MAGIC.
uint32_t controlValue(const Bytes& message) { return word(message, 32); }

// Built with the library's own accessor, and copied out before that accessor goes out of scope. An
// invalid answer gives empty bytes, so callers should check for them.
Bytes resultMessage(DWORD vrResourceResult, unsigned short activity) {
    soa::messaging::MessageMetaDataProviderBase interactionManager(
        TovrelHelper::ADDRESS_INTERACTION_MANAGER);
    soa::messaging::MessageMetaDataProviderDestination toLibrary(interactionManager,
                                                                 TovrelHelper::ADDRESS_TOVREL);
    VrResourceResultMessageAccessor answer(toLibrary, vrResourceResult, activity);
    if (!answer.isValid()) return Bytes();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(answer.getMessage());
    return Bytes(bytes, bytes + soa::messaging::getMessageSize(answer.getMessage()));
}

// Lays the message out by hand, so a test can choose any payload id and bytes. A payload of 8
// bytes gives a length of 44, a size word of 32 and the magic at offset 40.
Bytes frameworkMessage(uint32_t payloadId, const Bytes& payload) {
    const size_t length = 32 + payload.size() + 4;
    Bytes bytes(length, 0);
    putWord(bytes, 0, 104000);  // group 4's receiving class
    putWord(bytes, 4, 0);
    putWord(bytes, 8, static_cast<uint32_t>(length - 12));
    putWord(bytes, 12, TovrelHelper::ADDRESS_TOVREL);
    putWord(bytes, 16, TovrelHelper::ADDRESS_INTERACTION_MANAGER);
    putWord(bytes, 20, 3);
    // In the provider's sequence layout this is group 7, peer 9, counter 1; it is fixed, so all
    // messages built here carry the same sequence.
    putWord(bytes, 24, 0x07090001);
    putWord(bytes, 28, payloadId);
    for (size_t i = 0; i < payload.size(); ++i) bytes[32 + i] = payload[i];
    putWord(bytes, length - 4, soa::messaging::MESSAGE_MAGIC);
    return bytes;
}

}  // namespace testsupport
