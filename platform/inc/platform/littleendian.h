// Little-endian words in byte buffers, read and written byte by byte, so that a word need not
// start at a multiple of its size and the result does not depend on the processor's byte order.
// The one reader and writer of such words for the whole tree: the framework's message fields,
// the bus daemon's frames, WAV chunks, captures, the host programs and the tests.
#pragma once

#include <stdint.h>

namespace platform {
namespace le {

inline uint16_t read16(const void* at) {
    const unsigned char* b = static_cast<const unsigned char*>(at);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t read32(const void* at) {
    const unsigned char* b = static_cast<const unsigned char*>(at);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t read64(const void* at) {
    const unsigned char* b = static_cast<const unsigned char*>(at);
    return static_cast<uint64_t>(read32(b)) | (static_cast<uint64_t>(read32(b + 4)) << 32);
}

inline void write16(void* at, uint16_t value) {
    unsigned char* b = static_cast<unsigned char*>(at);
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
}
inline void write32(void* at, uint32_t value) {
    unsigned char* b = static_cast<unsigned char*>(at);
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
    b[2] = static_cast<unsigned char>(value >> 16);
    b[3] = static_cast<unsigned char>(value >> 24);
}
inline void write64(void* at, uint64_t value) {
    unsigned char* b = static_cast<unsigned char*>(at);
    write32(b, static_cast<uint32_t>(value));
    write32(b + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace le
}  // namespace platform
