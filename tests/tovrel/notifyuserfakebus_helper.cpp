// The scripted event manager of the notification sequence's tests, and the messages it delivers.
#include "notifyuserfakebus.h"

#include <string.h>

#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "platform/host.h"
#include "platform/sync.h"
#include "soa/messaging/messageaccessor.h"
#include "soa/messaging/messagemetadataproviderbase.h"
#include "soa/messaging/messagemetadataproviderdestination.h"
#include "support/wtext.h"

namespace notifyusertest {

namespace {

// Answers the queue, wait and event-manager calls from one first-in, first-out script, and builds
// the messages that go into it. A wait looks at the front entry and leaves it there for the read
// that takes it off; only a scripted wait failure is consumed by the wait itself. The handle ties
// the calls together: createMsgQueue sets it, closeMsgQueue clears it, and a wait, read or
// unsubscribe with another handle fails. Each call is logged before it is answered, so failed
// calls appear in the log too.
const uint32_t kLibraryAddress = 0x40001;
const uint32_t kInteractionManagerAddress = 0x70009;
const uint32_t kMagic = 0xCAFED00Du;
// Every FakeBus hands out this same address, so a handle does not tell two buses apart.
int g_readQueue;  // its address is the read queue's handle

}  // namespace

// The handle starts at 0, so waits and reads before createMsgQueue fail as invalid. The bus
// constructed last is the one that answers.
FakeBus::FakeBus() : createMsgQueueResult(&g_readQueue), m_handle(0) {
    platform::setEventManagerCalls(this);
}

// Does not bring back a bus that was installed before this one; whoever still needs it must
// install it again.
FakeBus::~FakeBus() { platform::setEventManagerCalls(nullptr); }

void FakeBus::deliver(const Bytes& message, DWORD arrivesAfterMs) {
    Delivery delivery;
    delivery.bytes = message;
    delivery.arrivesAfterMs = arrivesAfterMs;
    m_script.push_back(delivery);
}

// Adds one entry for each failure behind what is already scripted, so the failures come only after
// the earlier deliveries.
void FakeBus::failWaits(unsigned count, DWORD error) {
    for (unsigned i = 0; i < count; ++i) {
        Delivery delivery;
        delivery.kind = Delivery::WaitFailed;
        delivery.error = error;
        m_script.push_back(delivery);
    }
}

// Unlike a failed wait, each entry here takes two calls: a wait that signals, then the read that
// fails.
void FakeBus::failReads(unsigned count, DWORD error) {
    for (unsigned i = 0; i < count; ++i) {
        Delivery delivery;
        delivery.kind = Delivery::ReadFailed;
        delivery.error = error;
        m_script.push_back(delivery);
    }
}

std::vector<std::string> FakeBus::callNames() const {
    std::vector<std::string> names;
    for (const BusCall& call : m_calls) names.push_back(call.what);
    return names;
}

std::vector<BusCall> FakeBus::callsNamed(const std::string& prefix) const {
    std::vector<BusCall> found;
    // An empty prefix matches every call, and a text shorter than the prefix matches none.
    for (const BusCall& call : m_calls)
        if (call.what.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
}

void FakeBus::record(const std::string& what) {
    m_calls.push_back(BusCall{what, GetTickCount()});
    // The callback gets a reference into m_calls, so it must not make bus calls itself: a growing
    // vector would leave that reference dangling.
    if (onCall) onCall(m_calls.back());
}

HANDLE FakeBus::createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) {
    std::string what = "CreateMsgQueue";
    if (name) what += " named";
    if (options)
        what += " " + std::to_string(options->dwSize) + "," + std::to_string(options->dwFlags) +
                "," + std::to_string(options->dwMaxMessages) + "," +
                std::to_string(options->cbMaxMessage) + "," + std::to_string(options->bReadAccess);
    record(what);
    // A failed creation leaves m_handle as it was, so on a new bus the later calls find no queue.
    if (!createMsgQueueResult) {
        SetLastError(createMsgQueueError);
        return 0;
    }
    m_handle = createMsgQueueResult;
    return m_handle;
}

DWORD FakeBus::waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    m_waitLimits.push_back(milliseconds);
    record("WaitForSingleObject");
    // Checked before the script is touched, so a wait on a wrong handle uses up no delivery.
    if (!m_handle || handle != m_handle) {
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
    // A reference, because the remaining delay is counted down in the script entry itself.
    Delivery& next = m_script.front();
    if (next.arrivesAfterMs) {
        // Part of the delay passes with each wait. An arrival after 250 ms under waits of 100 ms
        // leaves 150, then 50, and the third wait advances the clock by 50 and signals. A delay
        // equal to the limit still arrives in time.
        if (milliseconds != INFINITE && next.arrivesAfterMs > milliseconds) {
            platform::advanceClock(milliseconds);
            next.arrivesAfterMs -= milliseconds;
            return WAIT_TIMEOUT;
        }
        platform::advanceClock(next.arrivesAfterMs);
        next.arrivesAfterMs = 0;
    }
    if (next.kind == Delivery::WaitFailed) {
        // Copied first, since next is dead after pop_front. The error is set last so that the
        // callback cannot overwrite it.
        const DWORD error = next.error;
        if (next.before) next.before();
        m_script.pop_front();
        SetLastError(error);
        return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}

BOOL FakeBus::readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                           DWORD timeoutMs, DWORD* flags) {
    record("ReadMsgQueue " + std::to_string(bufferSize) + " " + std::to_string(timeoutMs));
    if (bytesRead) *bytesRead = 0;
    if (flags) *flags = 0;
    if (!m_handle || queue != m_handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A delay still running means that no wait has brought the message in yet. The entry stays in
    // the script, and timeoutMs is only logged: a read never moves the clock.
    if (m_script.empty() || m_script.front().arrivesAfterMs || !buffer || !bytesRead) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    // Copied and removed before the callback runs, so the callback may change the script.
    Delivery next = m_script.front();
    m_script.pop_front();
    if (next.before) next.before();
    if (next.kind != Delivery::Message) {
        SetLastError(next.error);
        return FALSE;
    }
    // Copying stops at the buffer's size, but the reported count does not: 5000 bytes into a
    // buffer of 4096 copy 4096 and report 5000.
    const size_t copied = next.bytes.size() < bufferSize ? next.bytes.size() : bufferSize;
    if (copied) memcpy(buffer, next.bytes.data(), copied);
    *bytesRead = next.reportedBytesRead < 0 ? static_cast<DWORD>(next.bytes.size())
                                            : static_cast<DWORD>(next.reportedBytesRead);
    return TRUE;
}

BOOL FakeBus::closeMsgQueue(HANDLE queue) {
    record("CloseMsgQueue");
    if (!closeMsgQueueResult || !m_handle || queue != m_handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // From here on the old handle is refused, also by unsubscribe and by a second close.
    m_handle = 0;
    return TRUE;
}

int FakeBus::createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) {
    record("EVMCreatePubQ " + testsupport::toUtf8(name) + " " + std::to_string(maxMessageSize) +
           " " + std::to_string(maxMessages));
    if (createPubQResult != 1) SetLastError(createPubQError);
    return createPubQResult;
}

int FakeBus::closePubQ() {
    record("EVMClosePubQ");
    if (closePubQResult != 1) SetLastError(ERROR_INVALID_HANDLE);
    return closePubQResult;
}

int FakeBus::writePubQ(const EVMMSG* message) {
    // Counted before the check, which makes failingWrites 1-based, and failed writes count as
    // well.
    ++m_writes;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
    // A copy of its own, so published() stays valid after the sender frees its message.
    const Bytes copy(bytes, bytes + soa::messaging::getMessageSize(message));
    record("EVMWritePubQ " + std::to_string(controlValue(copy)));
    for (unsigned failing : failingWrites) {
        if (failing == m_writes) {
            SetLastError(writeError);
            return 0;
        }
    }
    m_published.push_back(copy);
    return 1;
}

int FakeBus::subscribe(HANDLE readQueue, DWORD eventClass) {
    record("EVMSubscribe " + std::to_string(eventClass));
    // A wrong queue and a scripted failure give the same error, subscribeError.
    if (readQueue != m_handle || subscribeResult != 1) {
        SetLastError(subscribeError);
        return 0;
    }
    return 1;
}

int FakeBus::unsubscribe(HANDLE readQueue, DWORD eventClass) {
    record("EVMUnsubscribe " + std::to_string(eventClass));
    if (readQueue != m_handle || unsubscribeResult != 1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

uint32_t word(const Bytes& bytes, size_t offset) {
    // Too short a message reads as 0, which looks the same as a stored zero.
    if (bytes.size() < offset + 4) return 0;
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

void putWord(Bytes& bytes, size_t offset, uint32_t value) {
    // Grows the buffer with zeros when needed, then writes the low byte first: 104000, or 0x19640,
    // becomes 40 96 01 00.
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

// The payload starts at 32, right after the payload identifier at 28.
uint32_t controlValue(const Bytes& message) { return word(message, 32); }

Bytes resultMessage(DWORD vrResourceResult, unsigned short activity) {
    soa::messaging::MessageMetaDataProviderBase interactionManager(kInteractionManagerAddress);
    soa::messaging::MessageMetaDataProviderDestination toLibrary(interactionManager,
                                                                 kLibraryAddress);
    VrResourceResultMessageAccessor answer(toLibrary, vrResourceResult, activity);
    // An answer that could not be built comes back as an empty message, not as an error.
    if (!answer.isValid()) return Bytes();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(answer.getMessage());
    return Bytes(bytes, bytes + soa::messaging::getMessageSize(answer.getMessage()));
}

Bytes frameworkMessage(uint32_t payloadId, const Bytes& payload) {
    // 32 bytes before the payload and 4 for the magic word: one payload byte gives 37 in all and a
    // size field of 37 - 12 = 25.
    const size_t length = 32 + payload.size() + 4;
    Bytes bytes(length, 0);
    putWord(bytes, 0, 104000);  // group 4's receiving class
    putWord(bytes, 4, 0);
    putWord(bytes, 8, static_cast<uint32_t>(length - 12));
    putWord(bytes, 12, kLibraryAddress);
    putWord(bytes, 16, kInteractionManagerAddress);
    putWord(bytes, 20, 3);
    putWord(bytes, 24, 0x07090001);
    putWord(bytes, 28, payloadId);
    for (size_t i = 0; i < payload.size(); ++i) bytes[32 + i] = payload[i];
    putWord(bytes, length - 4, kMagic);
    return bytes;
}

}  // namespace notifyusertest
