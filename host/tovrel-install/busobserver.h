// Watches the VR bus traffic of the flow on the event manager (classes 104 and 107) from the
// installer's own read queue, so that the summary can say what the interaction manager answered
// and whether the release went out, whoever the peer is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <stdint.h>

#include "platform/types.h"

class BusObserver {
public:
    struct Flow {
        bool requestSeen = false;
        bool answerSeen = false;
        DWORD result = 0;
        bool releaseSeen = false;
        DWORD releaseTick = 0;  // GetTickCount when the release was read
        bool lost = false;      // the event manager went away while it was watched
        DWORD lostError = 0;    // the failed read's last-error code
    };
    enum class StartResult { started, unreachable, noThread };
    typedef void (*LostHandler)(DWORD lastError);
    // Each message the watch reads, on the watching thread, with the tick it was read at.
    typedef void (*MessageHandler)(const uint8_t* message, DWORD length, DWORD tick);

    BusObserver() = default;
    ~BusObserver();
    BusObserver(const BusObserver&) = delete;
    BusObserver& operator=(const BusObserver&) = delete;

    // Opens the read queue and subscribes (unreachable: the bus cannot be reached, error() has
    // the last-error code), then watches on a thread of its own (noThread: it could not start).
    // onLost, when given, hears of a lost bus on the watching thread as it happens; onMessage
    // of every message read.
    StartResult start(LostHandler onLost = nullptr, MessageHandler onMessage = nullptr);
    DWORD error() const { return m_error; }
    // The connection of its read queue to the bus (the descriptors this process gained by opening
    // it), which a stop of the flow spares so that the watch sees the flow to its end.
    const std::vector<int>& ownConnections() const { return m_ownConnections; }
    // Ends the subscription, takes in what the bus delivered before that, and closes the queue.
    void stop();
    Flow flow();
    // Waits until the release was seen or timeoutMs passed.
    bool waitForRelease(int timeoutMs);

private:
    void run();
    void note(const uint8_t* message, DWORD length);

    HANDLE m_queue = nullptr;
    std::vector<int> m_ownConnections;
    LostHandler m_onLost = nullptr;
    MessageHandler m_onMessage = nullptr;
    DWORD m_error = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Flow m_flow;
};
