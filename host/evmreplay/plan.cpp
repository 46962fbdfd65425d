// The replay's steps (see plan.h).
#include "plan.h"

#include <algorithm>

#include "platform/host_evm.h"

namespace evmreplay {

bool Planner::next(const buscapture::Message& message, Step* step) {
    step->number = ++m_number;
    if (complete()) return false;
    step->eventClass = buscapture::eventClassOf(message);
    step->publish =
        m_options.classes.empty() ||
        std::binary_search(m_options.classes.begin(), m_options.classes.end(), step->eventClass);
    step->ordinal = 0;
    if (!step->publish && !m_options.follow) return false;
    if (step->publish) ++m_published;
    return true;
}

void Survey::take(const buscapture::Message& message) {
    Step step;
    if (!m_planner.next(message, &step)) return;
    if (step.publish) {
        ++m_toPublish;
        m_lastPublished = step.number;
        if (m_pendingOverflow) m_tooManyClasses = true;
        if (!m_tooManyClasses) m_followed.insert(m_pending.begin(), m_pending.end());
        m_pending.clear();
        m_pendingOverflow = false;
        return;
    }
    if (m_tooManyClasses || m_pendingOverflow || m_followed.count(step.eventClass)) return;
    // One class more than a queue takes is enough to know that it is too many.
    if (m_followed.size() + m_pending.size() > platform::kMaxClassesPerQueue) {
        m_pendingOverflow = true;
        return;
    }
    m_pending.insert(step.eventClass);
}

bool Survey::tooManyClasses() const {
    return m_tooManyClasses || m_followed.size() > platform::kMaxClassesPerQueue;
}

bool Replay::next(const buscapture::Message& message, Step* step) {
    if (done()) return false;
    if (!m_planner.next(message, step)) {
        m_number = step->number;
        return false;
    }
    m_number = step->number;
    if (!step->publish) {
        const auto followed = m_survey.followed().find(step->eventClass);
        if (followed == m_survey.followed().end()) return false;
        step->ordinal = ++m_seen[*followed];
    }
    return true;
}

}  // namespace evmreplay
