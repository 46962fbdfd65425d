// Fuzz target: the WAV reader of the playback. One input is one file: the chunk walk must find
// a layout that lies inside it or refuse it, and the samples of a found layout are decoded (in
// bounded pieces, as playback does) into values within [-1, 1] for PCM.
#include <math.h>
#include <stdint.h>

#include <vector>

#include "platform/wavreader.h"

using platform::detail::MemoryWavSource;
using platform::detail::WavError;
using platform::detail::WavLayout;
using platform::detail::WavSampleFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryWavSource source(data, size);
    WavLayout layout;
    const WavError error = platform::detail::readWavLayout(source, &layout);
    if (platform::detail::wavErrorText(error) == nullptr) __builtin_trap();
    if (error != WavError::None) return 0;

    const auto& format = layout.format;
    if (format.channels < 1 || format.channels > 2 || format.sampleRate == 0 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8)
        __builtin_trap();
    if (layout.dataOffset > size || layout.dataBytes > size - layout.dataOffset ||
        layout.frames * format.blockAlign != layout.dataBytes)
        __builtin_trap();
    (void)platform::detail::wavDurationMs(format, layout.frames);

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
