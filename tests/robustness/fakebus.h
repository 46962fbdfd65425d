// An in-process stand-in for the event manager and the interaction manager behind it, for the
// flow tests of the robustness suite: it answers a VR bus request with a result of its choice,
// records what was published and delivered in one sequence of events, keeps track of the queues
// that are open, and can make the k-th of its calls fail (and every later one too).
#pragma once

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/host_evm.h"

namespace robustnesstest {

class FakeBus : public platform::EventManagerCalls {
public:
    enum Answer { NoAnswer, Grant, Refuse };
    enum EventKind { RequestPublished, AnswerDelivered, ReleasePublished, OtherPublished };

    explicit FakeBus(Answer answer) : m_answer(answer) {}

    // The k-th call (1-based, counted over every call) fails, with andAfter every later one too;
    // k 0: none fails.
    void failCall(unsigned long k, bool andAfter) {
        m_failAt = k;
        m_failAfter = andAfter;
    }
    // Messages of another kind delivered ahead of the answer.
    void setNoiseAhead(unsigned count) { m_noise = count; }

    unsigned long calls() const { return m_calls; }
    const std::vector<EventKind>& events() const { return m_events; }
    bool published(EventKind kind) const;
    // Whether a granted answer was handed to a reader.
    bool grantDelivered() const { return m_answer == Grant && published(AnswerDelivered); }
    int openReadQueues() const { return static_cast<int>(m_openQueues.size()); }
    bool publisherQueueOpen() const { return m_publisherOpen; }
    int readQueuesCreated() const { return m_queuesCreated; }
    // Whether every handle the library passed was one this bus handed out and still open.
    bool foreignHandleSeen() const { return m_foreignHandle; }

    HANDLE createMsgQueue(LPCWSTR name, MSGQUEUEOPTIONS* options) override;
    BOOL readMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, DWORD* bytesRead,
                      DWORD timeoutMs, DWORD* flags) override;
    BOOL closeMsgQueue(HANDLE queue) override;
    DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) override;
    int createPubQ(LPCWSTR name, DWORD maxMessageSize, DWORD maxMessages) override;
    int closePubQ() override;
    int writePubQ(const EVMMSG* message) override;
    int subscribe(HANDLE readQueue, DWORD eventClass) override;
    int unsubscribe(HANDLE readQueue, DWORD eventClass) override;

private:
    bool failing();
    bool isOpenQueue(HANDLE queue);

    Answer m_answer;
    unsigned m_noise = 0;
    unsigned long m_failAt = 0;
    bool m_failAfter = false;
    unsigned long m_calls = 0;
    std::vector<EventKind> m_events;
    std::vector<HANDLE> m_openQueues;
    std::vector<uint32_t> m_subscribedClasses;
    int m_queuesCreated = 0;
    bool m_publisherOpen = false;
    bool m_foreignHandle = false;
    std::deque<std::vector<uint8_t> > m_inbox;
};

// The whole bytes of a framework message from the interaction manager (0x70009) to the system
// (0x40001), published under event identifier 104000.
std::vector<uint8_t> frameworkMessageToSystem(uint32_t payloadId,
                                              const std::vector<uint8_t>& payload);

// Open file descriptors of this process.
int openDescriptors();

}  // namespace robustnesstest
