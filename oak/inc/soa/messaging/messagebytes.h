// Little-endian fields of a message buffer, read and written byte by byte: payloads have free
// lengths, so a field need not start at a multiple of its size, and a field that does not lie
// wholly inside the message is never touched.
#pragma once

#include "platform/evm.h"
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

inline DWORD readDword(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) |
           (static_cast<DWORD>(at[2]) << 16) | (static_cast<DWORD>(at[3]) << 24);
}
inline WORD readWord(const BYTE* at) {
    return static_cast<WORD>(static_cast<unsigned>(at[0]) | (static_cast<unsigned>(at[1]) << 8));
}
inline void writeDword(BYTE* at, DWORD value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
    at[2] = static_cast<BYTE>(value >> 16);
    at[3] = static_cast<BYTE>(value >> 24);
}
inline void writeWord(BYTE* at, WORD value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

}  // namespace messaging
}  // namespace soa
