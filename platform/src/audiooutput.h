// The outputs a played sound can go to (ALSA's default device, nothing, a WAV copy in a
// directory) behind one small interface, so that sndPlaySoundW streams the samples the same way
// whichever the host program chose.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/types.h"
#include "platform/wavreader.h"
#include "platform/wavwriter.h"

namespace platform {
namespace detail {

// What is known about the sound being played.
struct SoundInfo {
    std::string unitPath;  // UTF-8
    std::string fileName;  // the last component of the unit path
    WavFormat format;
    uint64_t frames;
    DWORD startTick;
};

class AudioOutput {
public:
    virtual ~AudioOutput() {}
    virtual const char* name() const = 0;
    virtual bool begin(const SoundInfo& sound) = 0;
    // Raw interleaved samples in the sound's own format, whole frames.
    virtual bool write(const BYTE* samples, size_t frames) = 0;
    // Returns when the sound has ended.
    virtual bool end() = 0;
};

// Takes the sound's duration on the platform clock and plays nothing.
class NullAudioOutput : public AudioOutput {
public:
    const char* name() const override { return "null"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE*, size_t) override { return true; }
    bool end() override;

private:
    uint64_t m_durationMs = 0;
};

// Writes the sound as a WAV copy into the capture directory and logs it, then takes its
// duration like the null output.
class CaptureAudioOutput : public AudioOutput {
public:
    CaptureAudioOutput(const std::string& directory, unsigned index)
        : m_directory(directory), m_index(index) {}
    const char* name() const override { return "capture"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE* samples, size_t frames) override;
    bool end() override;
    const std::string& copyPath() const { return m_copyPath; }

private:
    std::string m_directory;
    unsigned m_index;
    std::string m_copyName;
    std::string m_copyPath;
    SoundInfo m_sound;
    WavFileWriter m_writer;
    NullAudioOutput m_timing;
};

// ALSA's default device. open() fails in a build without ALSA or when no device opens.
class AlsaAudioOutput : public AudioOutput {
public:
    AlsaAudioOutput() {}
    ~AlsaAudioOutput() override;
    AlsaAudioOutput(const AlsaAudioOutput&) = delete;
    AlsaAudioOutput& operator=(const AlsaAudioOutput&) = delete;
    bool open();
    const char* name() const override { return "alsa"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE* samples, size_t frames) override;
    bool end() override;

private:
    // Used only where ALSA is built in; the layout stays the same either way.
    [[maybe_unused]] void* m_pcm = nullptr;  // snd_pcm_t*
    [[maybe_unused]] unsigned m_blockAlign = 0;
};

bool alsaBuilt();

// The capture copy's name: the place in the playing order, three digits at least, a hyphen
// and the played file's name ("001-ENU_99054.wav").
std::string captureCopyName(unsigned index, const std::string& fileName);
// The highest NNN- prefix of a capture copy in the directory, 0 when there is none.
unsigned highestCaptureIndex(const std::string& directory);

}  // namespace detail
}  // namespace platform
