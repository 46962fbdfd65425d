// The private heap and the global allocator: blocks, resizing, destruction with blocks still
// allocated (LeakSanitizer checks that they are freed), and the allocation fault seam.
#include <gtest/gtest.h>
#include <cstddef>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "platform/testhooks.h"

namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::clearAllocationFaults();
        platform::resetAllocationCounts();
        heap = HeapCreate(0, 0x100000, 0);
        ASSERT_NE(heap, nullptr);
    }
    void TearDown() override {
        platform::clearAllocationFaults();
        if (heap) {
            EXPECT_TRUE(HeapDestroy(heap));
        }
    }
    HANDLE heap = nullptr;
};

TEST_F(HeapTest, AllocatedBlocksAreAlignedAndZeroedOnRequest) {
    unsigned char* zeroed = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0) << i;
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, zeroed);
    EXPECT_TRUE(HeapFree(heap, 0, zeroed));
    EXPECT_TRUE(HeapFree(heap, 0, empty));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST_F(HeapTest, DestroyFreesEveryBlockStillAllocated) {
    for (int i = 0; i < 1000; ++i) ASSERT_NE(HeapAlloc(heap, 0, 16 + i), nullptr);
    void* grown = HeapAlloc(heap, 0, 8);
    ASSERT_NE(HeapReAlloc(heap, 0, grown, 100000), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));  // LeakSanitizer reports any block left behind
    heap = nullptr;
}

TEST_F(HeapTest, ResizeKeepsContentsWhereverTheBlockGoes) {
    char* block = static_cast<char*>(HeapAlloc(heap, 0, 16));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "0123456789abcdef", 16);
    char* grown = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
    EXPECT_EQ(grown[16], 0);
    EXPECT_EQ(grown[(1 << 20) - 1], 0);
    char* shrunk = static_cast<char*>(HeapReAlloc(heap, 0, grown, 4));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
    EXPECT_TRUE(HeapFree(heap, 0, shrunk));
}

// A freed block of a few KiB may come back for the next request that fits (a spare kept by the
// heap, except under AddressSanitizer): it must come back zeroed on request, keep what is written
// into it through growth and shrinking, respect the heap's limit, and go with the heap.
TEST_F(HeapTest, ReusedBlocksBehaveAsFreshOnes) {
    struct Case {
        size_t first;
        size_t second;
        size_t grownTo;
    };
    const Case cases[] = {
        {2048, 2048, 2100},  // same size again, then a little more
        {4000, 2500, 4000},  // smaller request, growth back within the old block
        {4000, 100, 5000},   // small request after a large block
        {16384, 9000, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        unsigned char* first = static_cast<unsigned char*>(HeapAlloc(heap, 0, c.first));
        ASSERT_NE(first, nullptr);
        std::memset(first, 0x5A, c.first);
        EXPECT_TRUE(HeapFree(heap, 0, first));
        unsigned char* second =
            static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, c.second));
        ASSERT_NE(second, nullptr);
        for (size_t i = 0; i < c.second; ++i) ASSERT_EQ(second[i], 0) << i;
        std::memset(second, 0x33, c.second);
        unsigned char* grown =
            static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, second, c.grownTo));
        ASSERT_NE(grown, nullptr);
        for (size_t i = 0; i < c.second; ++i) ASSERT_EQ(grown[i], 0x33) << i;
        for (size_t i = c.second; i < c.grownTo; ++i) ASSERT_EQ(grown[i], 0) << i;
        unsigned char* shrunk = static_cast<unsigned char*>(HeapReAlloc(heap, 0, grown, 10));
        ASSERT_NE(shrunk, nullptr);
        for (size_t i = 0; i < 10; ++i) ASSERT_EQ(shrunk[i], 0x33) << i;
        EXPECT_TRUE(HeapFree(heap, 0, shrunk));
    }
    // A spare left in the heap goes with it (LeakSanitizer, memcheck).
    EXPECT_TRUE(HeapFree(heap, 0, HeapAlloc(heap, 0, 3000)));
}

// A block that grows in steps, as a string's buffer does, gets room behind it for the next
// steps: each step must keep what was written, zero only what it adds (also after a shrink
// left written bytes in the room), and stay within the heap's limit by what was asked.
TEST_F(HeapTest, GrowthByStepsKeepsTheContentsAndZeroesEachNewPart) {
    size_t size = 512;
    unsigned char* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x11, size);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        const size_t grownTo = size + 512;
        unsigned char* grown =
            static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, grownTo));
        ASSERT_NE(grown, nullptr);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(grown[i], 0x11) << i;
        for (size_t i = size; i < grownTo; ++i) ASSERT_EQ(grown[i], 0) << i;
        std::memset(grown + size, 0x11, grownTo - size);
        block = grown;
        size = grownTo;
        if (step % 10 == 9) {
            // Shrink within the room, then grow back: the bytes past the shrunk end are new.
            unsigned char* shrunk = static_cast<unsigned char*>(HeapReAlloc(heap, 0, block, 100));
            ASSERT_NE(shrunk, nullptr);
            unsigned char* back =
                static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, shrunk, size));
            ASSERT_NE(back, nullptr);
            for (size_t i = 0; i < 100; ++i) ASSERT_EQ(back[i], 0x11) << i;
            for (size_t i = 100; i < size; ++i) ASSERT_EQ(back[i], 0) << i;
            std::memset(back, 0x11, size);
            block = back;
        }
    }
    EXPECT_TRUE(HeapFree(heap, 0, block));

    HANDLE limited = HeapCreate(0, 0, 8192);
    ASSERT_NE(limited, nullptr);
    void* limitedBlock = HeapAlloc(limited, 0, 4096);
    ASSERT_NE(limitedBlock, nullptr);
    limitedBlock = HeapReAlloc(limited, 0, limitedBlock, 6000);
    ASSERT_NE(limitedBlock, nullptr);
    EXPECT_EQ(HeapReAlloc(limited, 0, limitedBlock, 9000), nullptr);
    EXPECT_NE(HeapReAlloc(limited, 0, limitedBlock, 8192), nullptr);
    EXPECT_TRUE(HeapDestroy(limited));
}

TEST_F(HeapTest, ReusedBlockStillCountsAgainstTheLimit) {
    HANDLE limited = HeapCreate(0, 0, 4096);
    ASSERT_NE(limited, nullptr);
    void* block = HeapAlloc(limited, 0, 3000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(HeapFree(limited, 0, block));
    void* again = HeapAlloc(limited, 0, 3000);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HeapAlloc(limited, 0, 2000), nullptr);  // 5000 live bytes would pass 4096
    EXPECT_EQ(HeapReAlloc(limited, 0, again, 5000), nullptr);
    EXPECT_NE(HeapReAlloc(limited, 0, again, 4096), nullptr);
    EXPECT_TRUE(HeapDestroy(limited));
}

TEST_F(HeapTest, FailedResizeKeepsTheOldBlockAndItsContents) {
    char* block = static_cast<char*>(HeapAlloc(heap, 0, 32));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "kept across a failed resize", 28);
    platform::failAllocation(platform::AllocKind::PrivateHeap, 1, false);
    EXPECT_EQ(HeapReAlloc(heap, 0, block, 4096), nullptr);
    EXPECT_STREQ(block, "kept across a failed resize");
    // Still a live block of this heap: it can grow now and be freed.
    char* grown = static_cast<char*>(HeapReAlloc(heap, 0, block, 4096));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "kept across a failed resize");
    EXPECT_TRUE(HeapFree(heap, 0, grown));
}

TEST_F(HeapTest, InPlaceResizeOnlyShrinks) {
    char* block = static_cast<char*>(HeapAlloc(heap, 0, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 128), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 32), block);
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

TEST_F(HeapTest, MaximumSizeLimitsTheLiveBytes) {
    HANDLE fixed = HeapCreate(0, 0, 1000);
    ASSERT_NE(fixed, nullptr);
    void* a = HeapAlloc(fixed, 0, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HeapAlloc(fixed, 0, 600), nullptr);
    EXPECT_EQ(HeapReAlloc(fixed, 0, a, 1001), nullptr);
    EXPECT_TRUE(HeapFree(fixed, 0, a));
    EXPECT_NE(HeapAlloc(fixed, 0, 1000), nullptr);
    EXPECT_TRUE(HeapDestroy(fixed));
}

TEST_F(HeapTest, BlockOfAnotherHeapAndBadHandlesAreRefused) {
    HANDLE other = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    ASSERT_NE(other, nullptr);
    void* foreign = HeapAlloc(other, 0, 8);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(HeapFree(heap, 0, foreign));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HeapReAlloc(heap, 0, foreign, 16), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 16), nullptr);
    EXPECT_TRUE(HeapFree(other, 0, foreign));
    EXPECT_TRUE(HeapDestroy(other));

    EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(HeapDestroy(INVALID_HANDLE_VALUE));
}

TEST_F(HeapTest, SerialisedHeapServesSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            std::vector<unsigned char*> blocks;
            for (int i = 0; i < 2000; ++i) {
                unsigned char* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 24));
                ASSERT_NE(block, nullptr);
                std::memset(block, t, 24);
                blocks.push_back(block);
                if (i % 3 == 0) {
                    block = static_cast<unsigned char*>(HeapReAlloc(heap, 0, blocks.front(), 48));
                    ASSERT_NE(block, nullptr);
                    blocks.front() = block;
                }
            }
            for (unsigned char* block : blocks) {
                ASSERT_EQ(block[0], t);
                ASSERT_TRUE(HeapFree(heap, 0, block));
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

// Which of a run of allocations fail under a fault: '+' succeeds, '-' fails. Each step is one
// call: G for LocalAlloc, H for HeapAlloc, R for HeapReAlloc.
struct FaultRow {
    const char* name;
    platform::AllocKind kind;
    unsigned long k;
    bool andAfter;
    const char* calls;
    const char* outcome;
};

TEST_F(HeapTest, FaultSeamFailsTheKthAllocationOfItsKind) {
    const FaultRow rows[] = {
        {"third global", platform::AllocKind::Global, 3, false, "GGGGG", "++-++"},
        {"second global and after", platform::AllocKind::Global, 2, true, "GGGG", "+---"},
        {"heap calls are not global", platform::AllocKind::Global, 1, false, "HRG", "++-"},
        {"resize counts as heap", platform::AllocKind::PrivateHeap, 2, false, "HRHG", "+-++"},
        {"heap and after", platform::AllocKind::PrivateHeap, 1, true, "GHRG", "+--+"},
        {"any kind", platform::AllocKind::Any, 2, false, "GHRG", "+-++"},
        {"any kind and after", platform::AllocKind::Any, 3, true, "HGRGH", "++---"},
        {"k zero disarms", platform::AllocKind::Any, 0, true, "GHR", "+++"},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        void* resized = HeapAlloc(heap, 0, 8);
        ASSERT_NE(resized, nullptr);
        platform::failAllocation(row.kind, row.k, row.andAfter);
        std::string outcome;
        std::vector<void*> globals;
        for (const char* call = row.calls; *call; ++call) {
            void* block = nullptr;
            if (*call == 'G') {
                block = LocalAlloc(LMEM_FIXED, 8);
                if (block) globals.push_back(block);
            } else if (*call == 'H') {
                block = HeapAlloc(heap, 0, 8);
            } else {
                block = HeapReAlloc(heap, 0, resized, 64);
                if (block) resized = block;
            }
            outcome += block ? '+' : '-';
        }
        platform::clearAllocationFaults();
        EXPECT_EQ(outcome, row.outcome);
        for (void* block : globals) LocalFree(block);
    }
}

// A global block asked for zeroed holds no byte of the block freed just before it, which the C
// library is likely to hand out again.
TEST_F(HeapTest, GlobalBlocksComeZeroedOnRequestAfterAFree) {
    for (size_t size : {1, 24, 40, 100, 248, 5000}) {
        SCOPED_TRACE(size);
        unsigned char* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, size));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xCC, size);
        LocalFree(block);
        unsigned char* zeroed = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, size));
        ASSERT_NE(zeroed, nullptr);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(zeroed[i], 0) << i;
        LocalFree(zeroed);
    }
}

TEST_F(HeapTest, CountersFollowGlobalAndHeapAllocations) {
    const long outstanding = platform::outstandingGlobalBlocks();
    void* a = LocalAlloc(LMEM_ZEROINIT, 40);
    void* b = LocalAlloc(LMEM_FIXED, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(a)[39], 0);
    void* h = HeapAlloc(heap, 0, 8);
    h = HeapReAlloc(heap, 0, h, 16);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 2u);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::PrivateHeap), 2u);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Any), 4u);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding + 2);
    EXPECT_EQ(LocalFree(a), nullptr);
    EXPECT_EQ(LocalFree(b), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
    platform::resetAllocationCounts();
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Any), 0u);
    EXPECT_TRUE(HeapFree(heap, 0, h));
}

// A refused block is an allocation that was asked for, but no block to free; blocks keep
// counting as not yet freed after the thread that allocated them ends, until any thread frees
// them.
TEST_F(HeapTest, OutstandingBlocksLeaveOutRefusedOnesAndOutliveTheirThread) {
    const long outstanding = platform::outstandingGlobalBlocks();
    platform::failAllocation(platform::AllocKind::Global, 2, false);
    void* kept = LocalAlloc(LMEM_FIXED, 8);
    void* refused = LocalAlloc(LMEM_FIXED, 8);
    platform::clearAllocationFaults();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 2u);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding + 1);

    void* fromThread = nullptr;
    std::thread([&fromThread] {
        fromThread = LocalAlloc(LMEM_FIXED, 16);
        void* freedThere = LocalAlloc(LMEM_FIXED, 16);
        LocalFree(freedThere);
    }).join();
    ASSERT_NE(fromThread, nullptr);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 4u);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding + 2);

    // Freed on another thread than its own: this thread's count goes below its allocations.
    LocalFree(fromThread);
    LocalFree(kept);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
}

}  // namespace
