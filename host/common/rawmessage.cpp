/*
 * Lays out a message as one flat byte vector of little-endian 32-bit words around a raw payload,
 * whatever the byte order of the host. The builder sizes the vector first, fills eight header
 * words, copies the payload from byte 32 and closes with the magic word.
 */
#include "common/rawmessage.h"

namespace hostutil {

// Grows the vector when the word does not fit; a gap before offset is filled with zeros.
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4);
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(const uint8_t* bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
    return value;
}

std::vector<uint8_t> buildFrameworkMessage(uint32_t destination, uint32_t source, uint32_t tag,
                                           uint32_t sequence, uint32_t payloadId,
                                           const std::vector<uint8_t>& payload) {
    // A payload of 5 bytes gives length 41, size word 29 and the magic word at offset 37,
    // unaligned.
    const size_t length = 32 + payload.size() + 4;
    std::vector<uint8_t> bytes(length, 0);
    // Only the upper 16 bits of the destination count here: 0x00020001 gives (2 + 100) * 1000 =
    // 102000.
    putWord(bytes, 0, ((destination >> 16) + 100) * 1000);
    putWord(bytes, 4, 0);
    putWord(bytes, 8, static_cast<uint32_t>(length - 12));
    putWord(bytes, 12, destination);
    putWord(bytes, 16, source);
    putWord(bytes, 20, tag);
    putWord(bytes, 24, sequence);
    putWord(bytes, 28, payloadId);
    for (size_t i = 0; i < payload.size(); ++i) bytes[32 + i] = payload[i];
    putWord(bytes, length - 4, kMessageMagic);
    return bytes;
}

}  // namespace hostutil
