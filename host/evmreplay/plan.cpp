// The replay's steps (see plan.h).
#include "plan.h"

#include <algorithm>

#include "buscapture/capturetime.h"
#include "platform/host_evm.h"

namespace evmreplay {

bool Planner::withinRange(long long stamp) {
    const CapturePoint& from = m_options.from;
    const CapturePoint& to = m_options.to;
    const bool inRange = buscapture::timeInRange(stamp);
    if (inRange && !m_haveFirst) {
        m_haveFirst = true;
        m_first = stamp;
    }
    if (from.kind == CapturePoint::atNumber && m_number < from.number) return false;
    if (to.kind == CapturePoint::atNumber && m_number > to.number) return false;
    if (from.kind != CapturePoint::atTime && to.kind != CapturePoint::atTime) return true;
    // A time out of range has no place on the capture's time line. Two times in range are less
    // than ten thousand years apart: their difference fits.
    if (!inRange) return false;
    const long long offset = stamp - m_first;
    if (from.kind == CapturePoint::atTime && offset < from.micros) return false;
    if (to.kind == CapturePoint::atTime && offset > to.micros) return false;
    return true;
}

bool Planner::next(const buscapture::Message& message, Step* step) {
    step->number = ++m_number;
    if (complete()) return false;
    if (!withinRange(message.stampMicros)) return false;
    step->eventClass = buscapture::eventClassOf(message);
    const bool chosenClass =
        m_options.classes.empty() ||
        std::binary_search(m_options.classes.begin(), m_options.classes.end(), step->eventClass);
    step->publish = chosenClass && m_options.match.passes(message);
    step->ordinal = 0;
    // With --follow, a message of a published class that --match leaves out is neither
    // published nor waited for: it would be counted with this side's own.
    if (!step->publish && (!m_options.follow || chosenClass)) return false;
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
        if (!m_tooManyClasses) {
            for (const auto& pending : m_pending) {
                m_followed.insert(pending.first);
                m_waits[pending.first] += pending.second;
            }
        }
        m_pending.clear();
        m_pendingNew = 0;
        m_pendingOverflow = false;
        return;
    }
    if (m_tooManyClasses || m_pendingOverflow) return;
    const auto pending = m_pending.find(step.eventClass);
    if (pending != m_pending.end()) {
        ++pending->second;
        return;
    }
    const bool followed = m_followed.count(step.eventClass) != 0;
    // One class more than a queue takes is enough to know that it is too many.
    if (!followed && m_followed.size() + m_pendingNew > platform::kMaxClassesPerQueue) {
        m_pendingOverflow = true;
        return;
    }
    m_pending[step.eventClass] = 1;
    if (!followed) ++m_pendingNew;
}

unsigned long long Survey::waits(uint32_t eventClass) const {
    const auto found = m_waits.find(eventClass);
    return found == m_waits.end() ? 0 : found->second;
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
