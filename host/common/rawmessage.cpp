/*
 * Lays out one message as little-endian words: a 32-byte header, the payload from byte 32 on, and
 * the magic word in the last four bytes.
 */
#include "common/rawmessage.h"

#include "platform/littleendian.h"

namespace hostutil {

std::vector<uint8_t> buildFrameworkMessage(uint32_t destination, uint32_t source, uint32_t tag,
                                           uint32_t sequence, uint32_t payloadId,
                                           const std::vector<uint8_t>& payload) {
    const size_t length = 32 + payload.size() + 4;
    std::vector<uint8_t> bytes(length, 0);
    uint8_t* at = bytes.data();
    // Destination 0x00010002 has group 1, so the word is (1 + 100) * 1000 = 101000.
    platform::le::write32(at, ((destination >> 16) + 100) * 1000);
    platform::le::write32(at + 4, 0);
    // The size leaves out the first 12 bytes: an empty payload gives length 36 and size 24.
    platform::le::write32(at + 8, static_cast<uint32_t>(length - 12));
    platform::le::write32(at + 12, destination);
    platform::le::write32(at + 16, source);
    platform::le::write32(at + 20, tag);
    platform::le::write32(at + 24, sequence);
    platform::le::write32(at + 28, payloadId);
    for (size_t i = 0; i < payload.size(); ++i) bytes[32 + i] = payload[i];
    platform::le::write32(at + length - 4, kMessageMagic);
    return bytes;
}

}  // namespace hostutil
