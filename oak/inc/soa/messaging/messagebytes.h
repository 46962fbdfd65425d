// Little-endian fields of a message buffer, read and written byte by byte: payloads have free
// lengths, so a field need not start at a multiple of its size, and a field that does not lie
// wholly inside the message is never touched.
#pragma once

#include "platform/evm.h"
#include "platform/littleendian.h"
#include "platform/types.h"

namespace soa {
namespace messaging {

// Whether the length bytes at offset lie inside the first messageSize bytes (no overflow).
inline bool fieldInside(DWORD messageSize, DWORD offset, DWORD length) {
    return offset <= messageSize && length <= messageSize - offset;
}

inline const BYTE* messageBytes(const EVMMSG* message) {
    return reinterpret_cast<const BYTE*>(message);
}
inline BYTE* messageBytes(EVMMSG* message) { return reinterpret_cast<BYTE*>(message); }

// The message's words, through the platform's little-endian reader and writer.
inline DWORD readDword(const BYTE* at) { return platform::le::read32(at); }
inline WORD readWord(const BYTE* at) { return platform::le::read16(at); }
inline void writeDword(BYTE* at, DWORD value) { platform::le::write32(at, value); }
inline void writeWord(BYTE* at, WORD value) { platform::le::write16(at, value); }

}  // namespace messaging
}  // namespace soa
