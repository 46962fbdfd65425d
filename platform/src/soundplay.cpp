// sndPlaySoundW on Linux: the unit path is mapped under the root, the file is read as a RIFF
// WAVE file and its samples are streamed to the output the host program chose (host_audio.h).
// The call returns when the sound has ended, as on the unit without SND_ASYNC; SND_ASYNC is not
// offered here, so such a call plays synchronously as well. Its time is bounded: only a regular
// file is read, a sound longer than the prompt limit is refused before it starts, and no output
// takes longer than the sound (audiooutput.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/audio.h"
#include "platform/audiooutput.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/wavreader.h"

namespace platform {

namespace {

struct SoundState {
    std::mutex lock;
    AudioSink sink = AudioSink::Auto;
    std::string captureDirectory;
    unsigned lastCaptureIndex = 0;
    bool autoChoiceSaid = false;
    DWORD durationLimitMs = kDefaultPromptDurationLimitMs;
    bool messages = true;
    std::string alsaDevice = "default";
    std::vector<SoundPlay> plays;
};

SoundState& state() {
    static SoundState s;
    return s;
}

// The file behind a WavSource; reads never go past the size it had when it was opened.
class FileWavSource : public detail::WavSource {
public:
    explicit FileWavSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void* buffer, size_t bytes) override {
        if (offset > m_size || bytes > m_size - offset) return false;
        BYTE* p = static_cast<BYTE*>(buffer);
        while (bytes > 0) {
            const ssize_t n = ::pread(m_fd, p, bytes, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            bytes -= size_t(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string toUtf8(LPCWSTR text) {
    std::string result;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return result;
    result.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], bytes, nullptr, nullptr);
    result.resize(size_t(bytes - 1));
    return result;
}

std::string lastComponent(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void record(const SoundPlay& play) {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.plays.push_back(play);
}

// Says why the sound did not play, on standard error and in its record, and fails the call.
BOOL refuse(SoundPlay& play, const std::string& reason, DWORD lastError) {
    bool messages;
    {
        SoundState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        messages = s.messages;
    }
    if (messages) {
        fprintf(stderr, "tovrel platform: sndPlaySoundW: %s: %s\n", play.unitPath.c_str(),
                reason.c_str());
    }
    play.result = FALSE;
    play.durationMs = 0;
    play.whyNotPlayed = reason;
    record(play);
    if (lastError != ERROR_SUCCESS) SetLastError(lastError);
    return FALSE;
}

// Streams the data chunk to the output in blocks of whole frames.
bool stream(detail::WavSource& source, const detail::WavLayout& layout, detail::AudioOutput& out) {
    const size_t blockFrames = 16384 / layout.format.blockAlign;
    std::vector<BYTE> block(blockFrames * layout.format.blockAlign);
    uint64_t offset = layout.dataOffset;
    uint64_t framesLeft = layout.frames;
    while (framesLeft > 0) {
        const size_t frames = framesLeft < blockFrames ? size_t(framesLeft) : blockFrames;
        const size_t bytes = frames * layout.format.blockAlign;
        if (!source.read(offset, block.data(), bytes)) return false;
        if (!out.write(block.data(), frames)) return false;
        offset += bytes;
        framesLeft -= frames;
    }
    return true;
}

// "800 ms", "1.5 s", "42 s", "3 min 5 s", "27 h 46 min": a length as a person reads it, rounded
// up (to tenths of a second up to a minute, to seconds below an hour).
std::string durationText(uint64_t milliseconds) {
    char text[48];
    const unsigned long long ms = milliseconds;
    if (ms < 1000) {
        snprintf(text, sizeof text, "%llu ms", ms);
    } else if (ms <= 60000) {
        const unsigned long long tenths = (ms + 99) / 100;
        if (tenths % 10 == 0)
            snprintf(text, sizeof text, "%llu s", tenths / 10);
        else
            snprintf(text, sizeof text, "%llu.%llu s", tenths / 10, tenths % 10);
    } else {
        const unsigned long long seconds = (ms + 999) / 1000;
        if (seconds < 3600 && seconds % 60 == 0)
            snprintf(text, sizeof text, "%llu min", seconds / 60);
        else if (seconds < 3600)
            snprintf(text, sizeof text, "%llu min %llu s", seconds / 60, seconds % 60);
        else
            snprintf(text, sizeof text, "%llu h %llu min", seconds / 3600, seconds % 3600 / 60);
    }
    return text;
}

}  // namespace

void setPromptDurationLimitMs(DWORD milliseconds) {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.durationLimitMs = milliseconds;
}

void setSoundMessages(bool onStandardError) {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messages = onStandardError;
}

DWORD promptDurationLimitMs() {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.durationLimitMs;
}

bool setAudioSink(AudioSink sink, const std::string& captureDirectory) {
    unsigned highest = 0;
    if (sink == AudioSink::Capture) {
        struct stat info;
        if (captureDirectory.empty() || ::stat(captureDirectory.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode))
            return false;
        highest = detail::highestCaptureIndex(captureDirectory);
    }
    if (sink == AudioSink::Alsa && !detail::alsaBuilt()) return false;
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.sink = sink;
    s.captureDirectory = sink == AudioSink::Capture ? captureDirectory : std::string();
    s.lastCaptureIndex = highest;
    s.autoChoiceSaid = false;
    return true;
}

bool setAudioSinkFromText(const std::string& choice) {
    if (choice == "auto") return setAudioSink(AudioSink::Auto);
    if (choice == "alsa") return setAudioSink(AudioSink::Alsa);
    if (choice == "null") return setAudioSink(AudioSink::Null);
    if (choice.compare(0, 8, "capture:") == 0 && choice.size() > 8)
        return setAudioSink(AudioSink::Capture, choice.substr(8));
    return false;
}

AudioSink audioSink() {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.sink;
}

bool alsaAvailable() { return detail::alsaBuilt(); }

bool setAlsaDevice(const std::string& name, std::string* why) {
    detail::AlsaAudioOutput output;
    if (!output.open(name)) {
        if (why) *why = output.whyFailed();
        return false;
    }
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.alsaDevice = name;
    return true;
}

std::string alsaDevice() {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.alsaDevice;
}

std::vector<SoundPlay> soundPlays() {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.plays;
}

void clearSoundPlays() {
    SoundState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.plays.clear();
}

}  // namespace platform

BOOL sndPlaySoundW(LPCWSTR sound, UINT flags) {
    using namespace platform;
    SoundPlay play;
    play.flags = flags;
    play.result = FALSE;
    play.startTick = GetTickCount();
    play.durationMs = 0;

    // A null name stops the sound that is playing; playback here is synchronous, so none is.
    if (!sound) {
        play.result = TRUE;
        record(play);
        return TRUE;
    }
    // Without SND_FILENAME the unit looks the name up as a sound alias first; there are no
    // aliases here, so the name is taken as a file name either way.
    play.unitPath = toUtf8(sound);

    std::string hostPath;
    if (!mapPath(sound, &hostPath)) return refuse(play, "path refused", ERROR_SUCCESS);
    // Opened without blocking and looked at before anything is read: a FIFO or a device at the
    // path would otherwise hold the caller for as long as it pleases.
    FileDescriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return refuse(play, strerror(errno), ERROR_FILE_NOT_FOUND);
    struct stat info;
    if (::fstat(file.get(), &info) != 0) return refuse(play, strerror(errno), ERROR_READ_FAULT);
    if (!S_ISREG(info.st_mode)) return refuse(play, "not a regular file", ERROR_FILE_NOT_FOUND);
    FileWavSource source(file.get(), uint64_t(info.st_size));
    detail::WavLayout layout;
    const detail::WavError error = detail::readWavLayout(source, &layout);
    if (error != detail::WavError::None)
        return refuse(play, detail::wavErrorText(error), ERROR_BAD_FORMAT);
    const uint64_t durationMs = detail::wavDurationMs(layout.format, layout.frames);
    const DWORD limitMs = promptDurationLimitMs();
    if (limitMs != 0 && durationMs > limitMs) {
        play.overLimit = true;
        return refuse(play,
                      "lasts " + durationText(durationMs) + ", more than the " +
                          durationText(limitMs) + " limit",
                      ERROR_NOT_SUPPORTED);
    }

    detail::SoundInfo soundInfo;
    soundInfo.unitPath = play.unitPath;
    soundInfo.fileName = lastComponent(play.unitPath);
    soundInfo.format = layout.format;
    soundInfo.frames = layout.frames;
    soundInfo.startTick = play.startTick;

    // The choice is taken under the lock; playing happens outside it.
    AudioSink sink;
    std::string captureDirectory;
    std::string device;
    unsigned captureIndex = 0;
    bool sayAutoChoice = false;
    {
        SoundState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        sink = s.sink;
        device = s.alsaDevice;
        if (sink == AudioSink::Capture) {
            captureDirectory = s.captureDirectory;
            captureIndex = ++s.lastCaptureIndex;
        }
        if (sink == AudioSink::Auto && !s.autoChoiceSaid) {
            s.autoChoiceSaid = true;
            sayAutoChoice = true;
        }
    }

    detail::NullAudioOutput nullOutput;
    detail::CaptureAudioOutput captureOutput(captureDirectory, captureIndex);
    detail::AlsaAudioOutput alsaOutput;
    detail::AudioOutput* output = &nullOutput;
    switch (sink) {
    case AudioSink::Null: break;
    case AudioSink::Capture: output = &captureOutput; break;
    case AudioSink::Alsa:
        if (!alsaOutput.open(device)) {
            return refuse(play,
                          device == "default" ? std::string("no ALSA device opens")
                                              : "the ALSA device " + device + " does not open (" +
                                                    alsaOutput.whyFailed() + ")",
                          ERROR_GEN_FAILURE);
        }
        output = &alsaOutput;
        break;
    case AudioSink::Auto:
        if (alsaOutput.open(device)) output = &alsaOutput;
        if (sayAutoChoice && device == "default") {
            fprintf(stderr, output == &alsaOutput
                                ? "tovrel platform: sounds play on ALSA's default device\n"
                                : "tovrel platform: no sound device opens, sounds play silently "
                                  "(null output)\n");
        } else if (sayAutoChoice) {
            fprintf(stderr,
                    output == &alsaOutput
                        ? "tovrel platform: sounds play on the ALSA device %s\n"
                        : "tovrel platform: the ALSA device %s does not open, sounds "
                          "play silently (null output)\n",
                    device.c_str());
        }
        break;
    }

    play.sink = output->name();
    const bool played =
        output->begin(soundInfo) && stream(source, layout, *output) && output->end();
    if (output == &captureOutput) play.copyPath = captureOutput.copyPath();
    if (!played) return refuse(play, output->whyFailed(), ERROR_GEN_FAILURE);
    play.durationMs = DWORD(durationMs);
    play.result = TRUE;
    record(play);
    return TRUE;
}
