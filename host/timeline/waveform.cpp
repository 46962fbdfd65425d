/*
 * Reduces a WAV file to a low and a high value per column for drawing. waveformOf loads the file
 * and hands its bytes to waveformOfBytes, which decodes them in blocks and widens the column each
 * sample falls in. Any failure gives an empty result without a reason.
 */
#include "waveform.h"

#include <stdint.h>

#include "common/safefile.h"
#include "platform/wavreader.h"

namespace timeline {

namespace {

// A prompt lasts at most a minute: a minute of 48 kHz stereo 32-bit samples, and some room.
const size_t kLargestFile = 32u * 1024u * 1024u;
// Bounds the buffers whatever the file's length: at 4 bytes a frame, one block is 16384 bytes.
const size_t kFramesPerRead = 4096;

}  // namespace

std::vector<float> waveformOfBytes(const void* data, size_t size, size_t columns) {
    using namespace platform::detail;
    std::vector<float> envelope;
    MemoryWavSource source(data, size);
    WavLayout layout;
    if (columns == 0 || readWavLayout(source, &layout) != WavError::None || layout.frames == 0)
        return envelope;
    const uint64_t frames = layout.frames;
    // Never more columns than frames, so each column gets at least one frame.
    const uint64_t count = frames < columns ? frames : columns;
    envelope.assign(static_cast<size_t>(2 * count), 0.0f);
    std::vector<bool> touched(static_cast<size_t>(count), false);
    const unsigned channels = layout.format.channels;
    std::vector<BYTE> raw(kFramesPerRead * layout.format.blockAlign);
    std::vector<float> samples(kFramesPerRead * channels);
    for (uint64_t frame = 0; frame < frames;) {
        const size_t take =
            static_cast<size_t>(frames - frame < kFramesPerRead ? frames - frame : kFramesPerRead);
        if (!source.read(layout.dataOffset + frame * layout.format.blockAlign, raw.data(),
                         take * layout.format.blockAlign)) {
            // Drops the columns already filled rather than return a partial waveform.
            return std::vector<float>();
        }
        decodeWavSamples(layout.format, raw.data(), take, samples.data());
        for (size_t i = 0; i < take; ++i) {
            // Ten frames in four columns go 3, 2, 3, 2; the last gives 9 * 4 / 10 = 3, still in
            // range.
            const size_t column = static_cast<size_t>((frame + i) * count / frames);
            for (unsigned c = 0; c < channels; ++c) {
                const float value = samples[i * channels + c];
                float& low = envelope[2 * column];
                float& high = envelope[2 * column + 1];
                // The first sample sets both ends. Starting from the zeros instead would stretch a
                // column of 0.2 to 0.5 down to 0. All channels share the column.
                if (!touched[column]) {
                    low = high = value;
                    touched[column] = true;
                } else if (value < low) {
                    low = value;
                } else if (value > high) {
                    high = value;
                }
            }
        }
        frame += take;
    }
    return envelope;
}

std::vector<float> waveformOf(const std::string& hostPath, size_t columns) {
    std::vector<uint8_t> bytes;
    safefile::Failure failure;
    if (hostPath.empty() || !safefile::readPath(hostPath, kLargestFile, &bytes, &failure))
        return std::vector<float>();
    return waveformOfBytes(bytes.data(), bytes.size(), columns);
}

}  // namespace timeline
