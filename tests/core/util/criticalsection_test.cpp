// The framework's lock: it excludes other threads, and the thread that holds it may enter again.
#include "core/util/criticalsection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSectionTest, ExcludesOtherThreads) {
    core::criticalsection section;
    long counter = 0;  // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                section.lock();
                long seen = counter;
                counter = seen + 1;
                section.unlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(200000, counter);
}

TEST(CriticalSectionTest, HolderMayEnterAgainAndOthersWaitForTheLastLeave) {
    core::criticalsection section;
    std::atomic<bool> entered(false);
    section.lock();
    section.lock();
    std::thread other([&] {
        core::scopedlock lock(section);
        entered = true;
    });
    section.unlock();
    // Still held once: the other thread must not get in. The yield gives a wrong lock the chance
    // to let it in; nothing here waits on time.
    std::this_thread::yield();
    EXPECT_FALSE(entered.load());
    section.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
