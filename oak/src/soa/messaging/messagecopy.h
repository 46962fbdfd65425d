// The factory's private copy of a received message.
#pragma once

#include "platform/evm.h"
#include "platform/types.h"

namespace soa {
namespace messaging {

// A copy of the first size bytes of message in a block of the global allocator (LocalAlloc),
// which the caller frees with LocalFree; null when no block can be had.
EVMMSG* copyMessage(const EVMMSG* message, DWORD size);

}  // namespace messaging
}  // namespace soa
