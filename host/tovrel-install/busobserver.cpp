#include "busobserver.h"

#include <chrono>
#include <vector>

#include "common/rawmessage.h"
#include "platform/evm.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"

namespace {
const DWORD kOwnGroupClass = 104;
const DWORD kInteractionManagerClass = 107;
const uint32_t kControlPayloadId = 0x7007100;
const uint32_t kResultPayloadId = 0x7007000;
const uint32_t kRequest = 77247;
const uint32_t kRelease = 77248;
const uint32_t kLibraryAddress = 0x40001;
}  // namespace

BusObserver::~BusObserver() { stop(); }

bool BusObserver::start() {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                               EVM_MAX_MESSAGE_SIZE, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || queue == INVALID_HANDLE_VALUE) return false;
    m_queue = queue;
    if (EVMSubscribe(m_queue, kOwnGroupClass) != 1 ||
        EVMSubscribe(m_queue, kInteractionManagerClass) != 1) {
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
        return false;
    }
    m_thread = std::thread(&BusObserver::run, this);
    return true;
}

void BusObserver::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_queue) {
        EVMUnsubscribe(m_queue, 0);
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
    }
}

BusObserver::Flow BusObserver::flow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flow;
}

bool BusObserver::waitForRelease(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_flow.releaseSeen; });
}

void BusObserver::run() {
    std::vector<uint8_t> buffer(EVM_MAX_MESSAGE_SIZE);
    while (!m_stop) {
        if (WaitForSingleObject(m_queue, 100) != WAIT_OBJECT_0) continue;
        DWORD bytesRead = 0, flags = 0;
        if (!ReadMsgQueue(m_queue, buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead, 0, &flags)) {
            if (GetLastError() == ERROR_TIMEOUT) continue;
            return;  // the bus is gone; the summary says what was seen until then
        }
        if (bytesRead < 40) continue;
        const uint32_t source = hostutil::getWord(buffer.data(), 16);
        const uint32_t destination = hostutil::getWord(buffer.data(), 12);
        const uint32_t payloadId = hostutil::getWord(buffer.data(), 28);
        const uint32_t value = hostutil::getWord(buffer.data(), 32);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (payloadId == kControlPayloadId && source == kLibraryAddress) {
            if (value == kRequest) m_flow.requestSeen = true;
            if (value == kRelease && !m_flow.releaseSeen) {
                m_flow.releaseSeen = true;
                m_flow.releaseTick = GetTickCount();
            }
        } else if (payloadId == kResultPayloadId && destination == kLibraryAddress &&
                   !m_flow.answerSeen && bytesRead == hostutil::getWord(buffer.data(), 8) + 12 &&
                   hostutil::getWord(buffer.data(), bytesRead - 4) == hostutil::kMessageMagic) {
            m_flow.answerSeen = true;
            m_flow.result = value;
        }
        m_changed.notify_all();
    }
}
