// The ALSA output: the sound goes to ALSA's default device in its own sample format (ALSA's
// plug layer converts where the device needs it); end() drains the device, so the call returns
// when the sound has been heard. Without ALSA in the build the output never opens.
#include "audiooutput.h"

#if defined(TOVREL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace platform {
namespace detail {

#if defined(TOVREL_HAVE_ALSA)

namespace {

// ALSA reports every failed open on standard error by itself; the platform says once which
// output it uses instead.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* pcmOf(void* handle) { return static_cast<snd_pcm_t*>(handle); }

}  // namespace

bool alsaBuilt() { return true; }

AlsaAudioOutput::~AlsaAudioOutput() {
    if (m_pcm) snd_pcm_close(pcmOf(m_pcm));
}

bool AlsaAudioOutput::open() {
    if (m_pcm) return true;
    snd_lib_error_set_handler(quietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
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
    // Resampling allowed, half a second of latency: prompts, not music production.
    return snd_pcm_set_params(pcmOf(m_pcm), format, SND_PCM_ACCESS_RW_INTERLEAVED,
                              sound.format.channels, sound.format.sampleRate, 1, 500000) == 0;
}

bool AlsaAudioOutput::write(const BYTE* samples, size_t frames) {
    int recoveries = 0;
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcmOf(m_pcm), samples, frames);
        if (written < 0) {
            // An underrun or a suspended device is recovered from; a device that keeps failing
            // (or fails otherwise) ends the sound.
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

bool AlsaAudioOutput::end() { return snd_pcm_drain(pcmOf(m_pcm)) == 0; }

#else

bool alsaBuilt() { return false; }
AlsaAudioOutput::~AlsaAudioOutput() {}
bool AlsaAudioOutput::open() { return false; }
bool AlsaAudioOutput::begin(const SoundInfo&) { return false; }
bool AlsaAudioOutput::write(const BYTE*, size_t) { return false; }
bool AlsaAudioOutput::end() { return false; }

#endif

}  // namespace detail
}  // namespace platform
