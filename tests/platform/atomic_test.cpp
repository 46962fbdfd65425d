// The atomic operations across the change from one thread to several: while the process has one
// thread they take plain reads and writes, after the second thread is started the locked
// builtins. The case runs in a child process, so that the thread it starts does not change the
// process for the cases after it. Only a case that starts in a single-threaded process sees the
// change (ctest runs each case in a process of its own); in a run of the whole program after
// cases that started threads, it checks the locked operations alone.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/childprocess.h"
#include "platform/atomic.h"
#include "support/sanitizers.h"

namespace {

// Exits with 0 when every check held, else prints the first that failed and exits with 1.
#define CHECK_OR_EXIT(cond)                                                          \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                                \
        }                                                                            \
    } while (0)

// Without the C library's flag every call takes the locked operations.
#if defined(PLATFORM_ATOMIC_SINGLE_THREAD_FLAG)
const bool kKnowsSingleThread = true;
#else
const bool kKnowsSingleThread = false;
#endif

// Exits with 0 when the checks held and the child started single-threaded, with 2 when they held
// and it started with another thread.
void runsTheSamePathsBeforeAndAfterTheSecondThread() {
    volatile LONG value = 5;
    const bool bSingleAtStart = platform::detail::runsSingleThreaded();
    CHECK_OR_EXIT(kKnowsSingleThread || !bSingleAtStart);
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
    _exit(bSingleAtStart ? 0 : 2);
}

TEST(AtomicThreadingTest, PlainPathsWhileSingleThreadedLockedOnesAfterASecondThread) {
    const bool bSingleAtStart = platform::detail::runsSingleThreaded();
    EXPECT_TRUE(!bSingleAtStart || kKnowsSingleThread);
    if (!bSingleAtStart && kKnowsSingleThread)
        printf("an earlier case started a thread: only the locked operations are checked\n");
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) runsTheSamePathsBeforeAndAfterTheSecondThread();
    const int nExit = hostutil::waitForChild(child, 120000);
    ASSERT_TRUE(nExit >= 0 && nExit < 128) << "the child did not end by itself: " << nExit;
    EXPECT_TRUE(nExit == 0 || nExit == 2) << "a check failed in the child: " << nExit;
    // ThreadSanitizer's runtime starts a thread of its own in a forked child.
    if (bSingleAtStart && !testsupport::kUnderThreadSanitizer) {
        EXPECT_EQ(0, nExit) << "the child of a single-threaded process started threaded";
    }
    // The parent never started the thread.
    EXPECT_EQ(bSingleAtStart, platform::detail::runsSingleThreaded());
}

}  // namespace
