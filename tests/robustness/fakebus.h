// The bus of the robustness suite's flow tests: the shared in-process event manager with a
// stand-in for the interaction manager behind it, which answers a VR bus request with a result
// of its choice (noise ahead of it if asked), and a record of what was published and delivered
// in one sequence of events.
#pragma once

#include <stdint.h>

#include <vector>

#include "support/fakeeventmanager.h"

namespace robustnesstest {

class FakeBus : public testsupport::FakeEventManager {
public:
    enum Answer { NoAnswer, Grant, Refuse };
    enum EventKind { RequestPublished, AnswerDelivered, ReleasePublished, OtherPublished };

    explicit FakeBus(Answer answer) : m_answer(answer) {}

    // Messages of another kind delivered ahead of the answer.
    void setNoiseAhead(unsigned count) { m_noise = count; }

    const std::vector<EventKind>& events() const { return m_events; }
    bool published(EventKind kind) const;
    // Whether a granted answer was handed to a reader.
    bool grantDelivered() const { return m_answer == Grant && published(AnswerDelivered); }

protected:
    void afterPublish(const testsupport::Bytes& message) override;
    void afterDelivery(const testsupport::Bytes& message) override;

private:
    Answer m_answer;
    unsigned m_noise = 0;
    std::vector<EventKind> m_events;
};

// Open file descriptors of this process.
int openDescriptors();

}  // namespace robustnesstest
