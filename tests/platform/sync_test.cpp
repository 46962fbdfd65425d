// Atomic operations and critical sections under several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/atomic.h"
#include "platform/sync.h"

namespace {

// Each expected result is the value after the change: 5 goes to 6, back to 5, then to -2 and 0.
// Results of the value before the change would fail from the first line.
TEST(AtomicTest, OperationsReturnTheNewValue) {
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedAdd(&value, -7), -2);
    EXPECT_EQ(InterlockedAdd(&value, 2), 0);
    value = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&value),
              static_cast<LONG>(0x80000000u));  // wraps as on the unit
}

// One round adds 1 and 3 and takes 1 away, a net 3, so four threads of 20000 rounds must end at
// 240000. A single lost update gives another total.
TEST(AtomicTest, ConcurrentChangesAreNotLost) {
    volatile LONG value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&value] {
            for (int i = 0; i < 20000; ++i) {
                InterlockedIncrement(&value);
                InterlockedAdd(&value, 3);
                InterlockedDecrement(&value);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(value, 4 * 20000 * 3);
}

TEST(CriticalSectionTest, ExcludesOtherThreadsAndMayBeReentered) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;  // deliberately not atomic: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                // Entries nest, so the section stays held after the first leave and is released to
                // other threads by the second. Each enter needs its own leave.
                EnterCriticalSection(&section);  // the owner enters again without blocking
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 20000);
    DeleteCriticalSection(&section);
}

TEST(ThreadIdTest, DiffersBetweenThreadsAndStaysForOne) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    // Starts equal to this thread's id, so the inequality below holds only if the new thread
    // stored a different one.
    DWORD other = mine;
    std::thread([&other] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_NE(mine, 0u);
}

}  // namespace
