// What the sanitizers change for the tests.
#pragma once

namespace testsupport {

// Whether the tests run under ThreadSanitizer, whose runtime changes what a process does: it
// starts a thread of its own in a forked child, and it runs a signal's handler only when the
// thread next passes one of its hooks.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// Whether a process's memory is not its own to measure: under AddressSanitizer or ThreadSanitizer
// the address space is reserved in terabytes and freed blocks are held back, so limits on it and
// its resident size say little; under the ARM build's emulator it is the emulator's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__arm__)
constexpr bool kSanitizedMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedMemory = true;
#else
constexpr bool kSanitizedMemory = false;
#endif
#else
constexpr bool kSanitizedMemory = false;
#endif

}  // namespace testsupport
