// The replay's spacing (see pacing.h). Capture times in range lie within ten thousand years, so
// their differences stay far inside a long long; the one conversion from floating point is
// bounded first.
#include "pacing.h"

#include "buscapture/capturetime.h"

namespace evmreplay {

namespace {

// No pause is planned further ahead than this (about 31,000 years).
const double kFurthestMicros = 1e18;

}  // namespace

Pacing::Pause Pacing::before(long long stamp) {
    Pause pause;
    if (!buscapture::timeInRange(stamp)) {
        pause.outOfRange = true;
        return pause;
    }
    if (!m_anchored) return pause;
    const long long gap = stamp - m_previous;
    if (gap > m_maxGap) {
        m_anchorStamp = stamp - m_maxGap;
        m_anchorReal = m_previousReal;
        pause.shortened = gap;
    }
    double ahead = static_cast<double>(stamp - m_anchorStamp) / m_speed;
    if (ahead > kFurthestMicros) ahead = kFurthestMicros;
    if (ahead < -kFurthestMicros) ahead = -kFurthestMicros;
    pause.timed = true;
    pause.until = m_anchorReal + static_cast<long long>(ahead);
    return pause;
}

void Pacing::published(long long stamp, long long now) {
    if (!buscapture::timeInRange(stamp)) return;
    if (!m_anchored) {
        anchor(stamp, now);
        return;
    }
    m_previous = stamp;
    m_previousReal = now;
}

void Pacing::arrived(long long stamp, long long now) {
    // A time out of range anchors nothing: the next message in range goes at once and anchors.
    m_anchored = false;
    anchor(stamp, now);
}

void Pacing::anchor(long long stamp, long long now) {
    if (!buscapture::timeInRange(stamp)) return;
    m_anchored = true;
    m_anchorStamp = stamp;
    m_anchorReal = now;
    m_previous = stamp;
    m_previousReal = now;
}

}  // namespace evmreplay
