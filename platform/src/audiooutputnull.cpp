// The null output: a sound that goes nowhere still lasts as long as it would have played, on
// the platform clock, so that callers see the same timing with or without speakers.
#include "audiooutput.h"

#include "platform/sync.h"

namespace platform {
namespace detail {

bool NullAudioOutput::begin(const SoundInfo& sound) {
    m_durationMs = wavDurationMs(sound.format, sound.frames);
    return true;
}

bool NullAudioOutput::end() {
    uint64_t left = m_durationMs;
    // Sleep takes 32 bits; a sound longer than that is waited out in steps.
    while (left > 0) {
        const DWORD step = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : DWORD(left);
        Sleep(step);
        left -= step;
    }
    m_durationMs = 0;
    return true;
}

}  // namespace detail
}  // namespace platform
