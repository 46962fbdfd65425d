// 32-bit atomic operations; each returns the new value. They are inline over the compiler's
// sequentially consistent builtins, since a reference count pays for a call on every copy; the
// platform library still exports them for binaries built against an out-of-line version.
#pragma once

#include "platform/types.h"

PLATFORM_API inline LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API inline LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// Adds and returns the new value (the unit's callers rely on the new value). Wrap-around as on
// the unit: the addition is done on the unsigned representation.
PLATFORM_API inline LONG InterlockedAdd(LONG volatile* value, LONG addend) {
    const ULONG result = __atomic_add_fetch(reinterpret_cast<ULONG volatile*>(value),
                                            static_cast<ULONG>(addend), __ATOMIC_SEQ_CST);
    return static_cast<LONG>(result);
}
