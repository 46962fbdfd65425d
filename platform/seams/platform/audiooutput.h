// The outputs a played sound can go to (ALSA's default device, nothing, a WAV copy in a
// directory) behind one small interface, so that sndPlaySoundW streams the samples the same way
// whichever the host program chose. No output takes longer than the sound lasts: the null and
// capture outputs keep pace with the sound on the platform clock, and the ALSA output gives up
// on a device that has not played the sound by its duration and kStallMarginMs. It sits with the
// seams because the tests drive the outputs directly.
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

// How long after its duration a sound may still be playing before its device counts as stalled
// (ALSA's latency of half a second included).
const uint64_t kStallMarginMs = 3000;

class AudioOutput {
public:
    virtual ~AudioOutput() {}
    virtual const char* name() const = 0;
    virtual bool begin(const SoundInfo& sound) = 0;
    // Raw interleaved samples in the sound's own format, whole frames.
    virtual bool write(const BYTE* samples, size_t frames) = 0;
    // Returns when the sound has ended.
    virtual bool end() = 0;
    // Why a call failed, for the record of the play ("the ALSA device stalled").
    virtual std::string whyFailed() const { return "the output failed"; }
};

// Plays nothing, in real time on the platform clock: each write returns when the frames written
// so far would have been heard (counted from begin), end() when the whole sound would have. Time
// already spent by the caller counts, so the sound never takes longer than it lasts.
class PLATFORM_API NullAudioOutput : public AudioOutput {
public:
    const char* name() const override { return "null"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE*, size_t frames) override;
    bool end() override;

private:
    void waitUntil(uint64_t clockMs);

    uint64_t m_startMs = 0;
    uint64_t m_durationMs = 0;
    uint64_t m_framesDone = 0;
    unsigned m_rate = 1;
};

// Writes the sound as a WAV copy into the capture directory and logs it, keeping pace with the
// sound like the null output.
class CaptureAudioOutput : public AudioOutput {
public:
    CaptureAudioOutput(const std::string& directory, unsigned index)
        : m_directory(directory), m_index(index) {}
    const char* name() const override { return "capture"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE* samples, size_t frames) override;
    bool end() override;
    std::string whyFailed() const override;
    const std::string& copyPath() const { return m_copyPath; }

private:
    std::string m_directory;
    unsigned m_index;
    std::string m_copyName;
    std::string m_copyPath;
    SoundInfo m_sound;
    WavFileWriter m_writer;
    NullAudioOutput m_timing;
    int m_error = 0;  // errno of a failed copy or log write
};

// An ALSA device (a PCM name, "default" for ALSA's default device), opened without blocking:
// open() fails in a build without ALSA or when the device does not open (also when it is busy),
// and whyFailed() then gives ALSA's reason. Writes and the drain at the end wait for the device at
// most until the sound's duration and kStallMarginMs have passed since begin(), on the platform
// clock; a device that has not played it by then is stopped and the sound fails as stalled.
class AlsaAudioOutput : public AudioOutput {
public:
    AlsaAudioOutput() {}
    ~AlsaAudioOutput() override;
    AlsaAudioOutput(const AlsaAudioOutput&) = delete;
    AlsaAudioOutput& operator=(const AlsaAudioOutput&) = delete;
    bool open(const std::string& device = "default");
    const char* name() const override { return "alsa"; }
    bool begin(const SoundInfo& sound) override;
    bool write(const BYTE* samples, size_t frames) override;
    bool end() override;
    std::string whyFailed() const override;

private:
    // True, with the device stopped, once the deadline has passed.
    bool pastDeadline();

    // Used only where ALSA is built in; the layout stays the same either way.
    [[maybe_unused]] void* m_pcm = nullptr;  // snd_pcm_t*
    [[maybe_unused]] unsigned m_blockAlign = 0;
    [[maybe_unused]] unsigned long long m_bufferFrames = 0;
    [[maybe_unused]] unsigned long long m_deadlineMs = 0;  // on the platform clock (nowMs)
    [[maybe_unused]] bool m_stalled = false;
    [[maybe_unused]] int m_error = 0;  // the ALSA error of a failed call
    bool m_openFailed = false;
};

bool alsaBuilt();

// The capture copy's name: the place in the playing order, three digits at least, a hyphen
// and the played file's name ("001-ENU_99054.wav").
std::string captureCopyName(unsigned index, const std::string& fileName);
// The highest NNN- prefix of a capture copy in the directory, 0 when there is none.
unsigned highestCaptureIndex(const std::string& directory);

}  // namespace detail
}  // namespace platform
