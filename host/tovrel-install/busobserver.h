// Watches the VR bus traffic of the flow on the event manager (classes 104 and 107) from the
// installer's own read queue, so that the summary can say what the interaction manager answered
// and whether the release went out, whoever the peer is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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
    };

    BusObserver() = default;
    ~BusObserver();
    BusObserver(const BusObserver&) = delete;
    BusObserver& operator=(const BusObserver&) = delete;

    // Opens the read queue and subscribes; false when the bus cannot be reached.
    bool start();
    // Ends the subscription, takes in what the bus delivered before that, and closes the queue.
    void stop();
    Flow flow();
    // Waits until the release was seen or timeoutMs passed.
    bool waitForRelease(int timeoutMs);

private:
    void run();
    void note(const uint8_t* message, DWORD length);

    HANDLE m_queue = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Flow m_flow;
};
