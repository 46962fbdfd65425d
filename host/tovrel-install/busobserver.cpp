/*
 * Listens to two message classes on a queue of its own and keeps a running record of the library's
 * request, the answer to it and the release. start opens the queue, subscribes and launches the
 * thread; run reads messages and hands each to the caller's handler and then to note, which
 * updates m_flow. m_flow is shared with the callers of flow and waitForRelease and is touched only
 * under m_mutex. stop sets m_stop and nothing clears it, so one object serves one watch.
 */
#include "busobserver.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "busconnection.h"
#include "common/rawmessage.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/littleendian.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"
#include "tovrel/busidentity.h"

namespace {
const DWORD kOwnGroupClass = 104;
const DWORD kInteractionManagerClass = 107;
const uint32_t kControlPayloadId = VrResourceIds::CONTROL_PAYLOAD_ID;
const uint32_t kResultPayloadId = VrResourceIds::RESULT_PAYLOAD_ID;
const uint32_t kRequest = VrResourceIds::VR_RESOURCE_REQUEST;
const uint32_t kRelease = VrResourceIds::VR_RESOURCE_RELEASE;
const uint32_t kLibraryAddress = TovrelHelper::ADDRESS_TOVREL;
}  // namespace

// Destroying a std::thread that is still joinable would end the process, so the thread is joined
// through stop first.
BusObserver::~BusObserver() { stop(); }

BusObserver::StartResult BusObserver::start(LostHandler onLost, MessageHandler onMessage) {
    m_onLost = onLost;
    m_onMessage = onMessage;
    // The 0 sets no limit on the number of waiting messages, and the final TRUE opens the reading
    // end.
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                               EVM_MAX_MESSAGE_SIZE, TRUE};
    const std::vector<int> before = connectionsTo(platform::busSocketPath());
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || queue == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return StartResult::unreachable;
    }
    // What is there now and was not before belongs to the new queue: with 5 and 9 before and 5, 9
    // and 12 after, 12 is kept.
    for (int fd : connectionsTo(platform::busSocketPath()))
        if (std::find(before.begin(), before.end(), fd) == before.end())
            m_ownConnections.push_back(fd);
    m_queue = queue;
    // Both subscriptions stand before start returns, so a flow begun after it is watched from its
    // first message.
    if (EVMSubscribe(m_queue, kOwnGroupClass) != 1 ||
        EVMSubscribe(m_queue, kInteractionManagerClass) != 1) {
        m_error = GetLastError();
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
        return StartResult::unreachable;
    }
    try {
        m_thread = std::thread(&BusObserver::run, this);
    } catch (const std::system_error& error) {
        // Here error() gives the code of the C++ exception, not a last-error code as in the other
        // failures.
        m_error = static_cast<DWORD>(error.code().value());
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
        return StartResult::noThread;
    }
    return StartResult::started;
}

void BusObserver::stop() {
    // The daemon answers the unsubscription only after it sent out what it had routed before, so
    // that the thread, told to stop after it, finds every message of the flow already queued.
    if (m_queue) EVMUnsubscribe(m_queue, 0);
    m_stop = true;
    // Not joinable when start failed or stop ran before, which lets the destructor call stop
    // again. The queue is closed only after the join, because the thread reads from it.
    if (m_thread.joinable()) m_thread.join();
    if (m_queue) {
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
    }
    m_ownConnections.clear();
}

BusObserver::Flow BusObserver::flow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flow;
}

bool BusObserver::waitForRelease(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when the release was already seen. A lost bus wakes the wait but does not
    // end it, as only releaseSeen is tested.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_flow.releaseSeen; });
}

void BusObserver::run() {
    std::vector<uint8_t> buffer(EVM_MAX_MESSAGE_SIZE);
    for (;;) {
        // Once told to stop, it takes only what is queued already.
        const bool stopping = m_stop;
        DWORD bytesRead = 0, flags = 0;
        // The 100 ms limit lets an idle thread notice m_stop; with 0 a failed read means the queue
        // is drained, and the loop ends.
        if (!ReadMsgQueue(m_queue, buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead,
                          stopping ? 0 : 100, &flags)) {
            const DWORD error = GetLastError();
            if (error == ERROR_TIMEOUT && !stopping) continue;
            if (!stopping) {
                // The bus is gone: the summary says so, with what was seen until then.
                {
                    // The lock ends with this block, before the handler is called, so that the
                    // handler may itself call flow().
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_flow.lost = true;
                    m_flow.lostError = error;
                }
                m_changed.notify_all();
                if (m_onLost) m_onLost(error);
            }
            return;
        }
        // The handler has seen a message before note can wake a waiter for it.
        if (m_onMessage) m_onMessage(buffer.data(), bytesRead, GetTickCount());
        note(buffer.data(), bytesRead);
    }
}

void BusObserver::note(const uint8_t* message, DWORD length) {
    // 40 bytes are the 32 of headers, one 4-byte value and the 4-byte magic word.
    if (length < 40) return;
    const uint32_t source = platform::le::read32(message + 16);
    const uint32_t destination = platform::le::read32(message + 12);
    const uint32_t payloadId = platform::le::read32(message + 28);
    const uint32_t value = platform::le::read32(message + 32);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (payloadId == kControlPayloadId && source == kLibraryAddress) {
        if (value == kRequest) m_flow.requestSeen = true;
        // A repeated release does not move the tick of the first.
        if (value == kRelease && !m_flow.releaseSeen) {
            m_flow.releaseSeen = true;
            m_flow.releaseTick = GetTickCount();
        }
    } else if (payloadId == kResultPayloadId && destination == kLibraryAddress &&
               !m_flow.answerSeen && length == platform::le::read32(message + 8) + 12 &&
               platform::le::read32(message + length - 4) == hostutil::kMessageMagic) {
        // Only the first whole answer counts: its size field plus 12 must give the length, as 32
        // does for 44 bytes, and it must end in the magic word.
        m_flow.answerSeen = true;
        m_flow.result = value;
    }
    m_changed.notify_all();
}
