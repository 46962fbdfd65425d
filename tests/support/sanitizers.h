// Whether the tests run under ThreadSanitizer, whose runtime changes what a process does: it
// starts a thread of its own in a forked child, and it runs a signal's handler only when the
// thread next passes one of its hooks.
#pragma once

namespace testsupport {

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

}  // namespace testsupport
