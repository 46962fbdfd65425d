// The global allocator's cache of freed small blocks: a kept block serves only requests it can
// hold, a request of what it holds finds it, the allocation seam still counts and refuses every
// request, and a thread's kept blocks are freed when it ends. Each case runs on a thread of its
// own, whose cache starts empty. Where the cache is off (the sanitizers, valgrind) the cases
// about reuse are skipped; the others hold either way.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "platform/host.h"

namespace {

void onFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// Whether LocalFree keeps blocks on the calling thread (a freed small block is kept).
bool cacheKeepsBlocks() {
    const unsigned long before = platform::cachedGlobalBlocks();
    LocalFree(LocalAlloc(LMEM_FIXED, 32));
    return platform::cachedGlobalBlocks() > before;
}

class GlobalBlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::clearAllocationFaults();
        onFreshThread([this] { cacheOn = cacheKeepsBlocks(); });
    }
    void TearDown() override { platform::clearAllocationFaults(); }
    bool cacheOn = false;
};

// Every pair of sizes up to past the largest kept one: a kept block taken back for another size
// holds the whole request (the C library's usable size says what it holds), and a request of
// what the kept block holds gets that block (the last one kept is the first taken).
TEST_F(GlobalBlockCacheTest, AKeptBlockServesOnlyRequestsItHolds) {
    if (!cacheOn) GTEST_SKIP() << "no cache in this build";
    onFreshThread([] {
        for (size_t freed = 0; freed <= 300; ++freed) {
            for (size_t asked = 0; asked <= 300; ++asked) {
                void* block = LocalAlloc(LMEM_FIXED, freed);
                ASSERT_NE(block, nullptr);
                const size_t holds = malloc_usable_size(block);
                const bool kept = [&] {
                    const unsigned long before = platform::cachedGlobalBlocks();
                    LocalFree(block);
                    return platform::cachedGlobalBlocks() == before + 1;
                }();
                void* again = LocalAlloc(LMEM_FIXED, asked);
                ASSERT_NE(again, nullptr);
                // A block that went back to the C library may come back from it for any size.
                if (kept && again == block) {
                    ASSERT_LE(asked, holds) << "freed " << freed << ", asked " << asked;
                    memset(again, 0xA5, asked);
                }
                if (asked == holds && kept) {
                    ASSERT_EQ(again, block) << "a block of " << holds << " bytes was not reused";
                }
                LocalFree(again);
            }
        }
    });
}

// The C library may hand out a block somewhat larger than asked for (a free block it does not
// split), which then falls into a larger class: the cases below take the sizes of their blocks
// from the C library.
TEST_F(GlobalBlockCacheTest, SmallBlocksOfOneSizeAreKeptUpToALimitAndLargeOnesNot) {
    if (!cacheOn) GTEST_SKIP() << "no cache in this build";
    onFreshThread([] {
        std::vector<void*> same;
        std::vector<void*> others;
        while (same.size() < 20) {
            void* block = LocalAlloc(LMEM_FIXED, 48);
            ASSERT_NE(block, nullptr);
            const bool alike =
                same.empty() || malloc_usable_size(block) == malloc_usable_size(same[0]);
            (alike ? same : others).push_back(block);
        }
        const size_t held = malloc_usable_size(same[0]);
        for (void* block : others) LocalFree(block);
        const unsigned long before = platform::cachedGlobalBlocks();
        for (void* block : same) LocalFree(block);
        EXPECT_EQ(platform::cachedGlobalBlocks(), before + 8);
        LocalFree(LocalAlloc(LMEM_FIXED, 4096));
        EXPECT_EQ(platform::cachedGlobalBlocks(), before + 8);
        for (int i = 0; i < 8; ++i) same[i] = LocalAlloc(LMEM_FIXED, held);
        EXPECT_EQ(platform::cachedGlobalBlocks(), before);
        for (int i = 0; i < 8; ++i) LocalFree(same[i]);
    });
}

// A block that comes back zeroed on request holds no byte of its last use.
TEST_F(GlobalBlockCacheTest, AReusedBlockIsZeroedOnRequest) {
    onFreshThread([] {
        for (size_t size : {1, 24, 40, 100, 248}) {
            unsigned char* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, size));
            ASSERT_NE(block, nullptr);
            memset(block, 0xCC, size);
            LocalFree(block);
            unsigned char* zeroed = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, size));
            ASSERT_NE(zeroed, nullptr);
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(zeroed[i], 0) << size << " at " << i;
            LocalFree(zeroed);
        }
    });
}

// A request that a kept block could serve is still counted and still fails when a fault says
// so; the kept block stays for the next request, and the blocks not yet freed stay right.
TEST_F(GlobalBlockCacheTest, TheSeamCountsAndRefusesRequestsAKeptBlockCouldServe) {
    const bool on = cacheOn;
    onFreshThread([on] {
        void* first = LocalAlloc(LMEM_FIXED, 64);
        ASSERT_NE(first, nullptr);
        const size_t held = malloc_usable_size(first);
        LocalFree(first);
        const unsigned long kept = platform::cachedGlobalBlocks();
        EXPECT_EQ(kept, on ? 1u : 0u);
        platform::resetAllocationCounts();
        const long outstanding = platform::outstandingGlobalBlocks();
        platform::failAllocation(platform::AllocKind::Global, 1, false);
        EXPECT_EQ(LocalAlloc(LMEM_FIXED, held), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(platform::cachedGlobalBlocks(), kept);
        void* block = LocalAlloc(LMEM_FIXED, held);
        ASSERT_NE(block, nullptr);
        platform::clearAllocationFaults();
        EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 2u);
        EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding + 1);
        EXPECT_EQ(platform::cachedGlobalBlocks(), 0u);
        LocalFree(block);
        EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
    });
}

// A block allocated on one thread and freed on another is kept by the thread that frees it, and
// an ending thread frees what it kept.
TEST_F(GlobalBlockCacheTest, BlocksAreKeptWhereFreedAndFreedWhenTheirThreadEnds) {
    if (!cacheOn) GTEST_SKIP() << "no cache in this build";
    void* fromMain = LocalAlloc(LMEM_FIXED, 80);
    ASSERT_NE(fromMain, nullptr);
    const size_t held = malloc_usable_size(fromMain);
    const unsigned long freedBefore = platform::globalBlocksFreedAtThreadEnd();
    unsigned long keptAtEnd = 0;
    onFreshThread([fromMain, held, &keptAtEnd] {
        LocalFree(fromMain);
        EXPECT_EQ(platform::cachedGlobalBlocks(), 1u);
        void* again = LocalAlloc(LMEM_FIXED, held);
        EXPECT_EQ(again, fromMain);
        LocalFree(again);
        for (size_t size : {16, 32, 64, 96}) LocalFree(LocalAlloc(LMEM_FIXED, size));
        keptAtEnd = platform::cachedGlobalBlocks();
    });
    EXPECT_GE(keptAtEnd, 2u);
    EXPECT_EQ(platform::globalBlocksFreedAtThreadEnd(), freedBefore + keptAtEnd);
}

}  // namespace
