// The RIFF WAVE header walk and the sample decoding behind sndPlaySoundW. Every size read from
// the file is checked against the file's real size before it is used, so a damaged or hostile
// header can make playback fail but never makes it read outside the file.
#include "platform/wavreader.h"

#include <string.h>

#include "platform/littleendian.h"

namespace platform {
namespace detail {

namespace {

const unsigned kFormatPcm = 0x0001;
const unsigned kFormatFloat = 0x0003;
const unsigned kFormatExtensible = 0xFFFE;

// The tail of the KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT identifiers: the first four bytes hold
// the plain format tag, these twelve follow it.
const BYTE kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

WavError parseFormatChunk(WavSource& source, uint64_t offset, uint64_t size, WavFormat* format) {
    if (size < 16) return WavError::BadFormatChunk;
    BYTE fmt[40];
    const size_t wanted = size < sizeof fmt ? size_t(size) : sizeof fmt;
    if (!source.read(offset, fmt, wanted)) return WavError::ReadFailed;

    unsigned tag = le::read16(fmt);
    const unsigned channels = le::read16(fmt + 2);
    const uint32_t rate = le::read32(fmt + 4);
    const unsigned blockAlign = le::read16(fmt + 12);
    const unsigned bits = le::read16(fmt + 14);
    format->extensible = false;

    if (tag == kFormatExtensible) {
        if (wanted < 40 || le::read16(fmt + 16) < 22) return WavError::BadFormatChunk;
        const unsigned validBits = le::read16(fmt + 18);
        // Some writers leave the valid bits at 0; more valid bits than the container holds
        // cannot be right.
        if (validBits > bits) return WavError::InconsistentFormat;
        if (memcmp(fmt + 28, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return WavError::UnsupportedFormat;
        const uint32_t subFormat = le::read32(fmt + 24);
        if (subFormat != kFormatPcm && subFormat != kFormatFloat)
            return WavError::UnsupportedFormat;
        tag = unsigned(subFormat);
        format->extensible = true;
    }

    if (tag == kFormatPcm) {
        format->sampleFormat = WavSampleFormat::Pcm;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return WavError::UnsupportedFormat;
    } else if (tag == kFormatFloat) {
        format->sampleFormat = WavSampleFormat::Float;
        if (bits != 32) return WavError::UnsupportedFormat;
    } else {
        return WavError::UnsupportedFormat;
    }
    if (channels == 0) return WavError::ZeroChannels;
    if (channels > 2) return WavError::UnsupportedFormat;
    if (rate == 0) return WavError::InconsistentFormat;
    // The byte rate is only a hint for streaming readers and often wrong; the block alignment
    // decides how the data is cut into frames, so it must match.
    if (blockAlign != channels * (bits / 8)) return WavError::InconsistentFormat;

    format->channels = channels;
    format->sampleRate = rate;
    format->bitsPerSample = bits;
    format->blockAlign = blockAlign;
    return WavError::None;
}

}  // namespace

const char* wavErrorText(WavError error) {
    switch (error) {
    case WavError::None: return "no error";
    case WavError::NotRiff: return "not a RIFF file";
    case WavError::NotWave: return "not a WAVE file";
    case WavError::Truncated: return "truncated header";
    case WavError::ChunkPastEnd: return "chunk size past the end of the file";
    case WavError::NoFormat: return "no format chunk";
    case WavError::NoData: return "no data chunk";
    case WavError::BadFormatChunk: return "format chunk too short";
    case WavError::ZeroChannels: return "zero channels";
    case WavError::InconsistentFormat: return "inconsistent format";
    case WavError::UnsupportedFormat: return "unsupported format";
    case WavError::ReadFailed: return "read failed";
    }
    return "unknown error";
}

bool MemoryWavSource::read(uint64_t offset, void* buffer, size_t bytes) {
    if (offset > m_size || bytes > m_size - offset) return false;
    if (bytes != 0) memcpy(buffer, m_data + offset, bytes);
    return true;
}

WavError readWavLayout(WavSource& source, WavLayout* layout) {
    const uint64_t fileSize = source.size();
    BYTE header[12];
    if (fileSize < 4) return fileSize == 0 ? WavError::NotRiff : WavError::Truncated;
    if (!source.read(0, header, 4)) return WavError::ReadFailed;
    if (memcmp(header, "RIFF", 4) != 0) return WavError::NotRiff;
    if (fileSize < 12) return WavError::Truncated;
    if (!source.read(0, header, 12)) return WavError::ReadFailed;
    if (memcmp(header + 8, "WAVE", 4) != 0) return WavError::NotWave;

    const uint64_t riffEnd = 8 + uint64_t(le::read32(header + 4));
    if (riffEnd < 12) return WavError::Truncated;
    if (riffEnd > fileSize) return WavError::ChunkPastEnd;

    bool haveFormat = false;
    bool haveData = false;
    WavLayout found = {};
    uint64_t position = 12;
    // A tail shorter than a chunk header is padding some writers leave; it is ignored.
    while (position + 8 <= riffEnd) {
        BYTE chunk[8];
        if (!source.read(position, chunk, 8)) return WavError::ReadFailed;
        const uint64_t bodySize = le::read32(chunk + 4);
        const uint64_t body = position + 8;
        if (bodySize > riffEnd - body) return WavError::ChunkPastEnd;

        if (memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            const WavError error = parseFormatChunk(source, body, bodySize, &found.format);
            if (error != WavError::None) return error;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0 && !haveData) {
            found.dataOffset = body;
            found.dataBytes = bodySize;
            haveData = true;
        }
        // Chunks are word-aligned: an odd size is followed by a pad byte, which a last chunk
        // may lack.
        position = body + bodySize + (bodySize & 1);
    }

    if (!haveFormat) return WavError::NoFormat;
    if (!haveData) return WavError::NoData;
    found.frames = found.dataBytes / found.format.blockAlign;
    found.dataBytes = found.frames * found.format.blockAlign;
    *layout = found;
    return WavError::None;
}

void decodeWavSamples(const WavFormat& format, const BYTE* raw, size_t frames, float* out) {
    const size_t samples = frames * format.channels;
    const unsigned bytes = format.bitsPerSample / 8;
    for (size_t i = 0; i < samples; ++i, raw += bytes) {
        float value = 0.0f;
        if (format.sampleFormat == WavSampleFormat::Float) {
            const uint32_t bitsValue = le::read32(raw);
            memcpy(&value, &bitsValue, sizeof value);
        } else {
            switch (bytes) {
            case 1: value = float(int(raw[0]) - 128) / 128.0f; break;
            case 2: value = float(int16_t(le::read16(raw))) / 32768.0f; break;
            case 3: {
                int32_t v = int32_t(le::read16(raw) | (uint32_t(raw[2]) << 16));
                if (v & 0x800000) v -= 0x1000000;
                value = float(v) / 8388608.0f;
                break;
            }
            default: value = float(double(int32_t(le::read32(raw))) / 2147483648.0); break;
            }
        }
        out[i] = value;
    }
}

uint64_t wavDurationMs(const WavFormat& format, uint64_t frames) {
    if (format.sampleRate == 0) return 0;
    return (frames * 1000 + format.sampleRate - 1) / format.sampleRate;
}

}  // namespace detail
}  // namespace platform
