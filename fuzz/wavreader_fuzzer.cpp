// Fuzz target: the WAV reader of the playback. One input is one file: the chunk walk must find
// a layout that lies inside it or refuse it, and the samples of a found layout are decoded (in
// bounded pieces, as playback does) into values within [-1, 1] for PCM. Then the same bytes are
// played from a file through sndPlaySoundW (null output, virtual clock) with the prompt limit in
// place: the call must play exactly what the reader accepts and the limit allows, take exactly
// the sound's duration on the clock, and say why whenever it does not play.
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/sync.h"
#include "platform/testhooks.h"
#include "platform/wavreader.h"

using platform::detail::MemoryWavSource;
using platform::detail::WavError;
using platform::detail::WavLayout;
using platform::detail::WavSampleFormat;

namespace {

// A unit root of the target's own with the file every input is written to.
struct PlayRoot {
    std::string root;
    int fd = -1;
    PlayRoot() {
        char pattern[] = "/tmp/tovrel-wavfuzz-XXXXXX";
        if (!mkdtemp(pattern)) __builtin_trap();
        root = pattern;
        fd = open((root + "/prompt.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) __builtin_trap();
        platform::setRoot(root);
        platform::useVirtualClock(true);
        platform::setSoundMessages(false);
        if (!platform::setAudioSink(platform::AudioSink::Null)) __builtin_trap();
    }
    ~PlayRoot() {
        close(fd);
        unlink((root + "/prompt.wav").c_str());
        rmdir(root.c_str());
    }
};

void playFromFile(const uint8_t* data, size_t size, WavError error, const WavLayout& layout) {
    static PlayRoot root;
    if (ftruncate(root.fd, 0) != 0) __builtin_trap();
    if (size && pwrite(root.fd, data, size, 0) != ssize_t(size)) __builtin_trap();

    const uint64_t durationMs =
        error == WavError::None ? platform::detail::wavDurationMs(layout.format, layout.frames) : 0;
    const bool playable =
        error == WavError::None && durationMs <= platform::kDefaultPromptDurationLimitMs;
    platform::clearSoundPlays();
    const DWORD before = GetTickCount();
    static const WCHAR kPath[] = {'\\', 'p', 'r', 'o', 'm', 'p', 't', '.', 'w', 'a', 'v', 0};
    const BOOL result = sndPlaySoundW(kPath, SND_FILENAME);
    const DWORD took = GetTickCount() - before;
    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    if (plays.size() != 1) __builtin_trap();
    const platform::SoundPlay& play = plays[0];
    if ((result != FALSE) != playable || play.result != result) __builtin_trap();
    if (play.whyNotPlayed.empty() != playable) __builtin_trap();
    if (playable && (took != durationMs || play.durationMs != durationMs)) __builtin_trap();
    if (!playable && (took != 0 || play.durationMs != 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryWavSource source(data, size);
    WavLayout layout = {};
    const WavError error = platform::detail::readWavLayout(source, &layout);
    if (platform::detail::wavErrorText(error) == nullptr) __builtin_trap();
    playFromFile(data, size, error, layout);
    if (error != WavError::None) return 0;

    const auto& format = layout.format;
    if (format.channels < 1 || format.channels > 2 || format.sampleRate == 0 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8)
        __builtin_trap();
    if (layout.dataOffset > size || layout.dataBytes > size - layout.dataOffset ||
        layout.frames * format.blockAlign != layout.dataBytes)
        __builtin_trap();

    const uint64_t kPieceFrames = 256;
    const uint64_t frames = layout.frames < 4096 ? layout.frames : 4096;
    std::vector<uint8_t> raw;
    std::vector<float> samples;
    for (uint64_t first = 0; first < frames; first += kPieceFrames) {
        const uint64_t count = frames - first < kPieceFrames ? frames - first : kPieceFrames;
        raw.assign(count * format.blockAlign, 0);
        if (!source.read(layout.dataOffset + first * format.blockAlign, raw.data(), raw.size()))
            __builtin_trap();
        samples.assign(count * format.channels, 0.0f);
        platform::detail::decodeWavSamples(format, raw.data(), count, samples.data());
        if (format.sampleFormat == WavSampleFormat::Pcm)
            for (float s : samples)
                if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap();
    }
    return 0;
}
