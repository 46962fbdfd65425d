// The factory's private copy of a received message (messagecopy.h), out of line so that the
// copy is the C library's memcpy whatever bound on the size the caller lets the compiler see
// (docs/PERFORMANCE.md).
#include "messagecopy.h"

#include <string.h>

#include "platform/heap.h"

namespace soa {
namespace messaging {

EVMMSG* copyMessage(const EVMMSG* message, DWORD size) {
    EVMMSG* copy = static_cast<EVMMSG*>(LocalAlloc(LMEM_FIXED, size));
    if (copy != 0) memcpy(copy, message, size);
    return copy;
}

}  // namespace messaging
}  // namespace soa
