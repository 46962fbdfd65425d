// WAV files for the audio tests, built byte by byte: chunks with their sizes and pad bytes, the
// format chunk of each format tag, and little-endian sample data. Nothing here uses the
// platform's own WAV code, so the tests check it against an independent writer.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace wavtest {

typedef std::vector<uint8_t> Bytes;

inline void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put24(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v >> 16));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Chunk {
    std::string id;  // four characters
    Bytes body;
    int64_t sizeOverride = -1;  // a size field that lies about the body (any 32-bit value)
};

// The 16-byte format chunk body; blockAlign 0 means channels * bits / 8.
inline Bytes formatBody(unsigned tag, unsigned channels, uint32_t rate, unsigned bits,
                        unsigned blockAlign = 0) {
    if (blockAlign == 0) blockAlign = channels * bits / 8;
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * blockAlign);
    put16(b, blockAlign);
    put16(b, bits);
    return b;
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body with the sub-format of plain tag subTag.
inline Bytes extensibleBody(unsigned subTag, unsigned channels, uint32_t rate, unsigned bits,
                            unsigned validBits, unsigned cbSize = 22) {
    Bytes b = formatBody(0xFFFE, channels, rate, bits);
    put16(b, cbSize);
    put16(b, validBits);
    put32(b, channels == 1 ? 0x4 : 0x3);  // front centre / front left and right
    put32(b, subTag);
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 12);
    return b;
}

inline Chunk chunk(const std::string& id, const Bytes& body) {
    Chunk c;
    c.id = id;
    c.body = body;
    return c;
}

// RIFF, its size (or riffSizeOverride), WAVE, then each chunk with its pad byte.
inline Bytes riff(const std::vector<Chunk>& chunks, long long riffSizeOverride = -1) {
    Bytes content;
    for (const Chunk& c : chunks) {
        content.insert(content.end(), c.id.begin(), c.id.end());
        put32(content, c.sizeOverride >= 0 ? uint32_t(c.sizeOverride) : uint32_t(c.body.size()));
        content.insert(content.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) content.push_back(0);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    put32(file, riffSizeOverride >= 0 ? uint32_t(riffSizeOverride) : uint32_t(4 + content.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), content.begin(), content.end());
    return file;
}

inline Bytes pcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) put16(b, uint16_t(s));
    return b;
}

// A plain 16-bit PCM file of the given samples.
inline Bytes pcm16File(unsigned channels, uint32_t rate, const std::vector<int16_t>& samples) {
    return riff({chunk("fmt ", formatBody(1, channels, rate, 16)), chunk("data", pcm16(samples))});
}

inline bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline Bytes readFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

}  // namespace wavtest
