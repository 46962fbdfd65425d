/*
 * Records a bus into a capture file from a queue of its own. start opens the file, makes the
 * queue, subscribes class by class and only then starts the thread, which moves each message from
 * the queue to the recorder. stop undoes this in a fixed order: unsubscribe, tell the thread to
 * finish, join it, close the queue. The two sides share the atomic stop flag and message count,
 * and a failure text kept under the mutex.
 */
#include "flowrecorder.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "buscapture/busclasses.h"
#include "buscapture/busreach.h"
#include "common/version.h"
#include "platform/evm.h"
#include "platform/msgqueue.h"

namespace {

long long nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A second stop is harmless, since each of its steps first tests whether there is something to
// end.
FlowRecorder::~FlowRecorder() { stop(); }

// A failure partway leaves the queue and subscriptions in the members, where stop or the
// destructor releases them.
FlowRecorder::StartResult FlowRecorder::start(const std::string& path, bool replace,
                                              const std::string& busPath, std::string* error) {
    const std::string application = std::string("tovrel-install (tovrel) ") + TOVREL_VERSION;
    switch (m_recorder.open(path, replace, buscapture::Rotation(), application, busPath,
                            nowMicros(), error)) {
    case buscapture::CaptureRecorder::recorded: break;
    case buscapture::CaptureRecorder::cannotCreate: return StartResult::cannotCreate;
    default: return StartResult::cannotWrite;
    }
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0,
                               EVM_MAX_MESSAGE_SIZE, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || queue == INVALID_HANDLE_VALUE) {
        *error = buscapture::busFailure(busPath, GetLastError());
        return StartResult::unreachable;
    }
    m_queue = queue;
    for (uint32_t eventClass : buscapture::wholeBusClasses()) {
        if (EVMSubscribe(m_queue, eventClass) != 1) {
            *error = buscapture::busFailure(busPath, GetLastError());
            return StartResult::unreachable;
        }
        // Set inside the loop, so that a later class's failure still leaves the earlier
        // subscriptions to be ended by stop.
        m_subscribed = true;
    }
    try {
        m_thread = std::thread(&FlowRecorder::run, this);
    } catch (const std::system_error& failure) {
        *error = std::string("cannot start the thread that records the bus: ") + failure.what();
        return StartResult::noThread;
    }
    return StartResult::started;
}

std::string FlowRecorder::stop() {
    // The daemon answers the unsubscription only after it sent out what it had routed before:
    // the thread, told to stop after it, finds every message of the flow already queued.
    if (m_subscribed) EVMUnsubscribe(m_queue, 0);
    m_subscribed = false;
    // m_stop is not cleared again, so one object serves one recording.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    // Closed only after the join, because the thread reads from this queue until it ends.
    if (m_queue) {
        CloseMsgQueue(m_queue);
        m_queue = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void FlowRecorder::run() {
    std::vector<unsigned char> buffer(EVM_MAX_MESSAGE_SIZE);
    for (;;) {
        // Once told to stop, it takes only what is queued already.
        const bool stopping = m_stop;
        DWORD bytesRead = 0, flags = 0;
        if (!ReadMsgQueue(m_queue, buffer.data(), EVM_MAX_MESSAGE_SIZE, &bytesRead,
                          stopping ? 0 : 100, &flags)) {
            // stopping was sampled before the read. If the flag is set during a 100 ms wait that
            // times out, the loop goes round once more and drains the queue without waiting.
            if (GetLastError() == ERROR_TIMEOUT && !stopping) continue;
            return;  // stopped, or the bus is gone: the observer says so
        }
        std::string error;
        if (m_recorder.record(nowMicros(), buffer.data(), bytesRead, &error) !=
            buscapture::CaptureRecorder::recorded) {
            // The first failed write ends the recording; stop hands this text to its caller.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = error;
            return;
        }
        ++m_recorded;
    }
}
