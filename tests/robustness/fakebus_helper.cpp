// The in-process bus of the flow tests: queue handles of its own, an inbox per process (the
// system has one read queue), the interaction manager's answer put into the inbox when the
// request is published, and the call-fault counter.
#include "fakebus.h"

#include <dirent.h>
#include <string.h>

#include <algorithm>

#include "interactionmanagerinterface/vrresourcecontrolmessageaccessor.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "interactionmanagerinterface/vrsessionstatusmessageaccessor.h"
#include "platform/host.h"

namespace robustnesstest {

namespace {

// Appends the value lowest byte first, whatever the byte order of the host: 104000 is 0x19640 and
// goes out as 40 96 01 00.
void put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads byte by byte, so the address needs no alignment, but the caller must have checked that
// four bytes are there. The casts come before the shifts so that a high top byte is not shifted
// into a sign bit.
uint32_t get32(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) |
           (uint32_t(at[3]) << 24);
}

const uint32_t kControlPayloadId = VrResourceControlMessageAccessor::PAYLOAD_ID;

}  // namespace

// Eight words of four bytes come ahead of the payload, which puts the payload id at offset 28 and
// the payload at 32. readMsgQueue and writePubQ look at these same offsets, so a change of the
// layout must reach them too.
std::vector<uint8_t> frameworkMessageToSystem(uint32_t payloadId,
                                              const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes;
    put32(bytes, 104000);  // event identifier of group 4's class
    put32(bytes, 0);       // priority
    put32(bytes, 0);       // size, set below
    put32(bytes, 0x40001);
    put32(bytes, 0x70009);
    put32(bytes, 3);  // cookie: tag, sequence
    put32(bytes, 1);
    put32(bytes, payloadId);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    put32(bytes, 0xCAFED00Du);
    // The size leaves out the first three words. An answer with a payload of 8 bytes has 32 + 8 +
    // 4 = 44 bytes and a size of 32.
    const uint32_t size = static_cast<uint32_t>(bytes.size() - 12);
    memcpy(&bytes[8], &size, 4);
    return bytes;
}

int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (struct dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

bool FakeBus::published(EventKind kind) const {
    return std::find(m_events.begin(), m_events.end(), kind) != m_events.end();
}

// The bus methods call this once each, ahead of their other checks, so that the k-th call means
// the same in each run. With m_failAt 3, call 3 fails, and with m_failAfter also 4, 5 and so on; 0
// turns the faults off.
bool FakeBus::failing() {
    ++m_calls;
    return m_failAt != 0 && (m_calls == m_failAt || (m_failAfter && m_calls > m_failAt));
}

// More than a query: a miss sets m_foreignHandle, which stays set and later breaks a rule of the
// run. A handle that was already closed is a miss as well.
bool FakeBus::isOpenQueue(HANDLE queue) {
    if (std::find(m_openQueues.begin(), m_openQueues.end(), queue) != m_openQueues.end())
        return true;
    m_foreignHandle = true;
    return false;
}

HANDLE FakeBus::createMsgQueue(LPCWSTR, MSGQUEUEOPTIONS* options) {
    if (failing() || options == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    ++m_queuesCreated;
    // The running number is not reused after a close, so a stale handle cannot match a newer
    // queue. The first handle is 0x7E570001.
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7E570000u + m_queuesCreated));
    m_openQueues.push_back(handle);
    return handle;
}

BOOL FakeBus::readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                           DWORD, DWORD* flags) {
    // A failure set by the test leaves the inbox as it is, so a later read can still get the
    // message.
    if (failing()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    if (!isOpenQueue(queue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An empty inbox times out at once, without moving the clock; only waitForSingleObject lets
    // time pass.
    if (m_inbox.empty()) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    const std::vector<uint8_t>& front = m_inbox.front();
    if (front.size() > bufferSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, front.data(), front.size());
    if (bytesRead) *bytesRead = static_cast<DWORD>(front.size());
    if (flags) *flags = 0;
    // Recorded when the message is read, not when it is queued, so that the event sequence shows
    // whether a release came after the client had its answer. The 36 bytes are the eight words and
    // the first word of the payload.
    if (front.size() >= 36 && get32(&front[28]) == VrResourceResultMessageAccessor::PAYLOAD_ID)
        m_events.push_back(AnswerDelivered);
    // Has to come last, since front refers to the element that this removes.
    m_inbox.pop_front();
    return TRUE;
}

BOOL FakeBus::closeMsgQueue(HANDLE queue) {
    // Taken before the handle is checked, so that a close with a bad handle is counted too.
    const bool fail = failing();
    if (!isOpenQueue(queue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A failing close still closes, as a lost connection would: what matters is that the
    // library asked for it.
    m_openQueues.erase(std::find(m_openQueues.begin(), m_openQueues.end(), queue));
    m_subscribedClasses.clear();
    if (fail) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    return TRUE;
}

DWORD FakeBus::waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (failing()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return WAIT_FAILED;
    }
    if (!isOpenQueue(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!m_inbox.empty()) return WAIT_OBJECT_0;
    if (milliseconds == INFINITE) {
        // Nothing will ever come: a real wait would block for good.
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return WAIT_FAILED;
    }
    // The whole timeout passes on the platform's clock in one step, so under the virtual clock a
    // client that waits for an answer reaches its deadline without a real delay.
    platform::advanceClock(milliseconds);
    return WAIT_TIMEOUT;
}

int FakeBus::createPubQ(LPCWSTR, DWORD, DWORD) {
    if (failing()) {
        SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    m_publisherOpen = true;
    return 1;
}

int FakeBus::closePubQ() {
    const bool fail = failing();
    if (!m_publisherOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Cleared before the fault is reported, so a close that fails does not leave the publisher
    // queue counted as open.
    m_publisherOpen = false;
    if (fail) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    return 1;
}

int FakeBus::writePubQ(const EVMMSG* message) {
    if (failing()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!m_publisherOpen || message == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
    const uint32_t length = message->size + 12;
    // 40 bytes are the eight words, one control word and the closing word. The length is tested
    // first so that the reads at 28 and 32 stay inside the message; anything else is recorded and
    // accepted.
    if (length < 40 || get32(bytes + 28) != kControlPayloadId) {
        m_events.push_back(OtherPublished);
        return 1;
    }
    const uint32_t control = get32(bytes + 32);
    if (control == VrResourceControlMessageAccessor::VR_RESOURCE_REQUEST) {
        m_events.push_back(RequestPublished);
        // Class 104 is that of event 104000 (104000 / 1000). A client that subscribes only after
        // its request gets no answer, because nothing is queued for it later.
        const bool subscribed = std::find(m_subscribedClasses.begin(), m_subscribedClasses.end(),
                                          104u) != m_subscribedClasses.end();
        if (m_answer != NoAnswer && subscribed) {
            // The noise is queued first and the inbox is read in order: with m_noise 2, the answer
            // comes with the third read.
            for (unsigned i = 0; i < m_noise; ++i)
                m_inbox.push_back(
                    frameworkMessageToSystem(VRSessionStatusMessageAccessor::PAYLOAD_ID, {1}));
            std::vector<uint8_t> payload;
            put32(payload, m_answer == Grant ? VrResourceResultMessageAccessor::VR_RESOURCE_GRANTED
                                             : 76248u);
            put32(payload, 67);  // the request's activity, two reserved bytes
            m_inbox.push_back(
                frameworkMessageToSystem(VrResourceResultMessageAccessor::PAYLOAD_ID, payload));
        }
    } else if (control == VrResourceControlMessageAccessor::VR_RESOURCE_RELEASE) {
        m_events.push_back(ReleasePublished);
    } else {
        m_events.push_back(OtherPublished);
    }
    return 1;
}

int FakeBus::subscribe(HANDLE readQueue, DWORD eventClass) {
    if (failing()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!isOpenQueue(readQueue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    m_subscribedClasses.push_back(eventClass);
    return 1;
}

int FakeBus::unsubscribe(HANDLE readQueue, DWORD eventClass) {
    if (failing()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    if (!isOpenQueue(readQueue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Class 0 stands for all classes and empties the list.
    if (eventClass == 0) {
        m_subscribedClasses.clear();
    } else {
        // Removes every entry of the class, since subscribe adds one each time without looking for
        // a duplicate.
        m_subscribedClasses.erase(
            std::remove(m_subscribedClasses.begin(), m_subscribedClasses.end(), eventClass),
            m_subscribedClasses.end());
    }
    return 1;
}

}  // namespace robustnesstest
