// The ALSA output: the sound goes to ALSA's default device in its own sample format (ALSA's
// plug layer converts where the device needs it); end() drains the device, so the call returns
// when the sound has been heard. The device is used without blocking and waited on with a
// deadline on the platform clock, so a device that stops taking samples or never drains ends the
// sound instead of holding the caller. On the virtual clock a wait for the device advances the
// clock by its step instead of blocking, as the platform's other timed waits do. Without ALSA in
// the build the output never opens.
#include "platform/audiooutput.h"

#if defined(TOVREL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#include <errno.h>
#include <time.h>

#include "clock.h"
#endif

namespace platform {
namespace detail {

#if defined(TOVREL_HAVE_ALSA)

namespace {

// ALSA reports every failed open on standard error by itself; the platform says once which
// output it uses instead.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* pcmOf(void* handle) { return static_cast<snd_pcm_t*>(handle); }

// How long one wait for the device lasts at most, so that the deadline is looked at often.
const unsigned long long kWaitStepMs = 50;
const unsigned long long kDrainStepMs = 10;

void pause(unsigned long long milliseconds) {
    if (isVirtual()) {
        advanceVirtual(DWORD(milliseconds));
        return;
    }
    timespec rest = {0, long(milliseconds) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

// Waits until the device has room, at most milliseconds.
void waitForRoom(snd_pcm_t* pcm, unsigned long long milliseconds) {
    if (isVirtual()) {
        if (snd_pcm_wait(pcm, 0) == 0) advanceVirtual(DWORD(milliseconds));
        return;
    }
    snd_pcm_wait(pcm, int(milliseconds));
}

}  // namespace

bool alsaBuilt() { return true; }

AlsaAudioOutput::~AlsaAudioOutput() {
    if (m_pcm) snd_pcm_close(pcmOf(m_pcm));
}

bool AlsaAudioOutput::open(const std::string& device) {
    if (m_pcm) return true;
    snd_lib_error_set_handler(quietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    m_error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    m_openFailed = m_error < 0;
    if (m_openFailed) return false;
    m_pcm = pcm;
    return true;
}

bool AlsaAudioOutput::begin(const SoundInfo& sound) {
    if (!m_pcm) return false;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    if (sound.format.sampleFormat == WavSampleFormat::Float) {
        format = SND_PCM_FORMAT_FLOAT_LE;
    } else {
        switch (sound.format.bitsPerSample) {
        case 8: format = SND_PCM_FORMAT_U8; break;
        case 16: format = SND_PCM_FORMAT_S16_LE; break;
        case 24: format = SND_PCM_FORMAT_S24_3LE; break;
        default: format = SND_PCM_FORMAT_S32_LE; break;
        }
    }
    m_blockAlign = sound.format.blockAlign;
    m_deadlineMs = nowMs() + wavDurationMs(sound.format, sound.frames) + kStallMarginMs;
    m_stalled = false;
    // Resampling allowed, half a second of latency: prompts, not music production.
    m_error = snd_pcm_set_params(pcmOf(m_pcm), format, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 sound.format.channels, sound.format.sampleRate, 1, 500000);
    if (m_error != 0) return false;
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    m_error = snd_pcm_get_params(pcmOf(m_pcm), &bufferFrames, &periodFrames);
    m_bufferFrames = (unsigned long long)bufferFrames;
    return m_error == 0;
}

bool AlsaAudioOutput::pastDeadline() {
    if (nowMs() < m_deadlineMs) return false;
    m_stalled = true;
    snd_pcm_drop(pcmOf(m_pcm));
    return true;
}

bool AlsaAudioOutput::write(const BYTE* samples, size_t frames) {
    int recoveries = 0;
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcmOf(m_pcm), samples, frames);
        if (written == -EAGAIN) {
            // The device's buffer is full: wait for room, but not past the deadline.
            if (pastDeadline()) return false;
            const unsigned long long left = m_deadlineMs - nowMs();
            waitForRoom(pcmOf(m_pcm), left < kWaitStepMs ? left : kWaitStepMs);
            continue;
        }
        if (written < 0) {
            // An underrun or a suspended device is recovered from; a device that keeps failing
            // (or fails otherwise) ends the sound.
            m_error = int(written);
            if (++recoveries > 8 || snd_pcm_recover(pcmOf(m_pcm), int(written), 1) < 0)
                return false;
            continue;
        }
        recoveries = 0;
        samples += size_t(written) * m_blockAlign;
        frames -= size_t(written);
    }
    return true;
}

bool AlsaAudioOutput::end() {
    // snd_pcm_drain is not used: some plug-in devices wait in it without a bound even when
    // opened without blocking. The device has played everything once its whole buffer is free
    // again, or once it has run dry; it is then stopped.
    snd_pcm_t* pcm = pcmOf(m_pcm);
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        // Fewer samples than the start threshold: the device has not started by itself.
        m_error = snd_pcm_start(pcm);
        if (m_error < 0) return false;
    }
    for (;;) {
        const snd_pcm_sframes_t room = snd_pcm_avail(pcm);
        const snd_pcm_state_t now = snd_pcm_state(pcm);
        if (room == -EPIPE || now == SND_PCM_STATE_XRUN || now == SND_PCM_STATE_SETUP ||
            (room >= 0 && (unsigned long long)room >= m_bufferFrames)) {
            snd_pcm_drop(pcm);
            return true;
        }
        if (room < 0) {
            m_error = int(room);
            snd_pcm_drop(pcm);
            return false;
        }
        if (pastDeadline()) return false;
        pause(kDrainStepMs);
    }
}

std::string AlsaAudioOutput::whyFailed() const {
    if (m_openFailed) return snd_strerror(m_error);
    if (m_stalled) return "the ALSA device stalled";
    if (m_error) return std::string("the ALSA device failed: ") + snd_strerror(m_error);
    return "the ALSA device failed";
}

#else

bool alsaBuilt() { return false; }
AlsaAudioOutput::~AlsaAudioOutput() {}
bool AlsaAudioOutput::open(const std::string&) {
    m_openFailed = true;
    return false;
}
bool AlsaAudioOutput::begin(const SoundInfo&) { return false; }
bool AlsaAudioOutput::write(const BYTE*, size_t) { return false; }
bool AlsaAudioOutput::end() { return false; }
std::string AlsaAudioOutput::whyFailed() const { return "built without ALSA"; }

#endif

}  // namespace detail
}  // namespace platform
