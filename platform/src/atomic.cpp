// 32-bit atomic operations over the compiler's sequentially consistent builtins.
#include "platform/atomic.h"

LONG InterlockedIncrement(LONG volatile* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedAdd(LONG volatile* value, LONG addend) {
    // Wrap-around as on the unit: the addition is done on the unsigned representation.
    const ULONG result = __atomic_add_fetch(reinterpret_cast<ULONG volatile*>(value),
                                            static_cast<ULONG>(addend), __ATOMIC_SEQ_CST);
    return static_cast<LONG>(result);
}
