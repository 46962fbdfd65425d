// The atomic operations across the change from one thread to several: while the process has one
// thread they take plain reads and writes, after the second thread is started the locked
// builtins. Each case runs in a fresh process (a death test re-executes the program), the only
// way to be sure of starting single-threaded whatever the cases before it started.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "platform/atomic.h"

namespace {

// Exits with 0 when every check held, else prints the first that failed and exits with 1.
#define CHECK_OR_EXIT(cond)                                                      \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            exit(1);                                                             \
        }                                                                        \
    } while (0)

// Without the C library's flag every call takes the locked operations.
#if defined(PLATFORM_ATOMIC_SINGLE_THREAD_FLAG)
const bool kKnowsSingleThread = true;
#else
const bool kKnowsSingleThread = false;
#endif

void runsTheSamePathsBeforeAndAfterTheSecondThread() {
    volatile LONG value = 5;
    CHECK_OR_EXIT(platform::detail::runsSingleThreaded() == kKnowsSingleThread);
    CHECK_OR_EXIT(InterlockedIncrement(&value) == 6);
    CHECK_OR_EXIT(InterlockedDecrement(&value) == 5);
    CHECK_OR_EXIT(InterlockedAdd(&value, -7) == -2);
    CHECK_OR_EXIT(InterlockedAdd(&value, 2) == 0);
    CHECK_OR_EXIT(InterlockedDecrement(&value) == -1);
    value = 0x7FFFFFFF;
    CHECK_OR_EXIT(InterlockedIncrement(&value) == static_cast<LONG>(0x80000000u));
    CHECK_OR_EXIT(InterlockedDecrement(&value) == 0x7FFFFFFF);
    CHECK_OR_EXIT(InterlockedAdd(&value, 1) == static_cast<LONG>(0x80000000u));

    // A count built up on one thread goes on exactly once a second thread shares it; the
    // thread that starts it, and the new thread, both see the process as threaded.
    value = 1000;
    std::atomic<bool> threadSawSingle(true);
    std::thread worker([&] {
        threadSawSingle = platform::detail::runsSingleThreaded();
        for (int i = 0; i < 50000; ++i) {
            InterlockedIncrement(&value);
            InterlockedAdd(&value, 2);
            InterlockedDecrement(&value);
        }
    });
    CHECK_OR_EXIT(!platform::detail::runsSingleThreaded());
    for (int i = 0; i < 50000; ++i) {
        InterlockedIncrement(&value);
        InterlockedAdd(&value, 2);
        InterlockedDecrement(&value);
    }
    worker.join();
    CHECK_OR_EXIT(!threadSawSingle);
    CHECK_OR_EXIT(value == 1000 + 2 * 50000 * 2);
    // The threads are gone, but the process stays on the locked operations.
    CHECK_OR_EXIT(!platform::detail::runsSingleThreaded());
    CHECK_OR_EXIT(InterlockedIncrement(&value) == 1000 + 2 * 50000 * 2 + 1);
    exit(0);
}

TEST(AtomicThreadingTest, PlainPathsWhileSingleThreadedLockedOnesAfterASecondThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runsTheSamePathsBeforeAndAfterTheSecondThread(), ::testing::ExitedWithCode(0),
                "");
}

}  // namespace
