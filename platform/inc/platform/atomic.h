// 32-bit atomic operations; each returns the new value. They are inline, since a reference count
// pays for a call on every copy; the platform library still exports them for binaries built
// against an out-of-line version.
//
// While the process has only one thread, nothing else can see the value between its read and its
// write, so a plain read and write give the same result as a locked read-modify-write at a
// fraction of its cost (the same choice the C++ runtime makes for its shared pointers). The C
// library's flag of a single-threaded process is read on every call: it is cleared by the thread
// that creates the second thread, before that thread starts, and is never set again, so a call
// that sees it set runs on the only thread there is. Any other thread sees it cleared and takes
// the sequentially consistent builtins.
#pragma once

#include "platform/types.h"

// The flag comes with glibc 2.32 and later (<sys/single_threaded.h>). It is declared here rather
// than by including that header, so that the code above the platform, which includes this one,
// sees no system header; types.h has already brought in the C library's version macros.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
#define PLATFORM_ATOMIC_SINGLE_THREAD_FLAG 1
extern "C" char __libc_single_threaded;
#endif

namespace platform {
namespace detail {

// True only while the calling thread is the process's one thread.
inline bool runsSingleThreaded() {
#if defined(PLATFORM_ATOMIC_SINGLE_THREAD_FLAG)
    return __atomic_load_n(&__libc_single_threaded, __ATOMIC_RELAXED) != 0;
#else
    return false;
#endif
}

// The value plus addend, wrapping as on the unit (the addition is done on the unsigned
// representation), stored without a locked operation: for the single-threaded process only.
inline LONG addUnshared(LONG volatile* value, ULONG addend) {
    const ULONG result = static_cast<ULONG>(__atomic_load_n(value, __ATOMIC_RELAXED)) + addend;
    __atomic_store_n(value, static_cast<LONG>(result), __ATOMIC_RELAXED);
    return static_cast<LONG>(result);
}

}  // namespace detail
}  // namespace platform

PLATFORM_API inline LONG InterlockedIncrement(LONG volatile* value) {
    if (platform::detail::runsSingleThreaded()) return platform::detail::addUnshared(value, 1u);
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API inline LONG InterlockedDecrement(LONG volatile* value) {
    if (platform::detail::runsSingleThreaded())
        return platform::detail::addUnshared(value, ~0u);  // minus one, wrapping
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

// Adds and returns the new value (the unit's callers rely on the new value). Wrap-around as on
// the unit: the addition is done on the unsigned representation.
PLATFORM_API inline LONG InterlockedAdd(LONG volatile* value, LONG addend) {
    if (platform::detail::runsSingleThreaded())
        return platform::detail::addUnshared(value, static_cast<ULONG>(addend));
    const ULONG result = __atomic_add_fetch(reinterpret_cast<ULONG volatile*>(value),
                                            static_cast<ULONG>(addend), __ATOMIC_SEQ_CST);
    return static_cast<LONG>(result);
}
