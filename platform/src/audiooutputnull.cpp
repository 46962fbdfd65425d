// The null output: a sound that goes nowhere still lasts as long as it would have played, on
// the platform clock, so that callers see the same timing with or without speakers; and it
// never lasts longer, since the time is counted from the start of the sound.
#include "platform/audiooutput.h"

#include "clock.h"
#include "platform/sync.h"

namespace platform {
namespace detail {

bool NullAudioOutput::begin(const SoundInfo& sound) {
    m_startMs = nowMs();
    m_durationMs = wavDurationMs(sound.format, sound.frames);
    m_framesDone = 0;
    m_rate = sound.format.sampleRate ? sound.format.sampleRate : 1;
    return true;
}

bool NullAudioOutput::write(const BYTE*, size_t frames) {
    m_framesDone += frames;
    waitUntil(m_startMs + m_framesDone * 1000 / m_rate);
    return true;
}

bool NullAudioOutput::end() {
    waitUntil(m_startMs + m_durationMs);
    m_durationMs = 0;
    m_framesDone = 0;
    return true;
}

void NullAudioOutput::waitUntil(uint64_t clockMs) {
    uint64_t now = nowMs();
    // Sleep takes 32 bits; a longer wait is taken in steps.
    while (clockMs > now) {
        const uint64_t left = clockMs - now;
        Sleep(left > 0x7FFFFFFFu ? 0x7FFFFFFFu : DWORD(left));
        const uint64_t later = nowMs();
        if (later <= now) break;  // a clock that does not move is not waited on
        now = later;
    }
}

}  // namespace detail
}  // namespace platform
