// Reading RIFF WAVE files for playback: the header walk that finds the format and the sample
// data without ever reading past the end of the file, and the decoding of samples to floats.
// A small static library of the platform (tovrel_wav): its playback, the prompt-set command and
// the tests link it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/types.h"

namespace platform {
namespace detail {

enum class WavSampleFormat { Pcm, Float };

struct WavFormat {
    WavSampleFormat sampleFormat;
    unsigned channels;       // 1 or 2
    unsigned sampleRate;     // frames per second, never 0
    unsigned bitsPerSample;  // container size: 8, 16, 24, 32 (PCM) or 32 (float)
    unsigned blockAlign;     // bytes per frame: channels * bitsPerSample / 8
    bool extensible;         // the file used WAVE_FORMAT_EXTENSIBLE
};

// Where the samples are: dataBytes counts whole frames only (a cut last frame is left out).
struct WavLayout {
    WavFormat format;
    uint64_t dataOffset;
    uint64_t dataBytes;
    uint64_t frames;
};

enum class WavError {
    None,
    NotRiff,         // no "RIFF" at the start
    NotWave,         // a RIFF file of another form
    Truncated,       // shorter than the RIFF header
    ChunkPastEnd,    // a chunk (or the RIFF size) claims bytes the file does not have
    NoFormat,        // no "fmt " chunk
    NoData,          // no "data" chunk
    BadFormatChunk,  // a "fmt " chunk too short for its format tag
    ZeroChannels,
    InconsistentFormat,  // block alignment, sample rate or valid bits that do not add up
    UnsupportedFormat,   // a format tag, sample size or channel count this player cannot play
    ReadFailed,          // the source could not deliver bytes it said it has
};
const char* wavErrorText(WavError error);

// A random-access byte source of a known size (a file, or memory in the tests).
class WavSource {
public:
    virtual ~WavSource() {}
    virtual uint64_t size() const = 0;
    // Reads exactly bytes bytes at offset; false when it cannot.
    virtual bool read(uint64_t offset, void* buffer, size_t bytes) = 0;
};

// A source over bytes in memory (not copied: they must outlive the source).
class MemoryWavSource : public WavSource {
public:
    MemoryWavSource(const void* data, size_t size)
        : m_data(static_cast<const BYTE*>(data)), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void* buffer, size_t bytes) override;

private:
    const BYTE* m_data;
    size_t m_size;
};

// Walks the RIFF chunks and fills layout. Every chunk must lie within the RIFF size and the
// RIFF size within the file; unknown chunks are skipped; the first "fmt " and "data" count.
WavError readWavLayout(WavSource& source, WavLayout* layout);

// Decodes frames frames of raw interleaved samples to floats in [-1, 1) (float files as
// stored), interleaved: out receives frames * channels values.
void decodeWavSamples(const WavFormat& format, const BYTE* raw, size_t frames, float* out);

// The length of frames frames in milliseconds, rounded up.
uint64_t wavDurationMs(const WavFormat& format, uint64_t frames);

}  // namespace detail
}  // namespace platform
