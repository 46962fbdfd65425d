// A per-thread cache of freed small blocks of the global allocator.
//
// The framework takes and gives back small global blocks all the time: the copy of every
// received message and its accessor, the count of a smart pointer, a map's nodes. The C
// library's own thread cache checks every call it serves (about 125 instructions for a block
// taken and given back), which made the two blocks of an accepted message half of what creating
// its accessor cost. LocalFree keeps a small block here instead, up to a few of each size, and
// the thread's next LocalAlloc of that size takes it back.
//
// The blocks are the C library's own: the cache only puts off their free. A block's size class
// comes from the usable size the C library reports for it, so a cached block always holds at
// least what a request of its class asks for. A thread's cached blocks are freed when it ends.
// There is no cache under the sanitizers or valgrind, so that a use after free still shows.
#pragma once

#include <malloc.h>
#include <stddef.h>

namespace platform {
namespace detail {

// The sanitizers replace the C library's allocator with their own, which reports the requested
// size of a block as its usable size and watches every use of a freed one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLATFORM_SMALL_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLATFORM_SMALL_BLOCK_CACHE 0
#endif
#endif
#ifndef PLATFORM_SMALL_BLOCK_CACHE
#define PLATFORM_SMALL_BLOCK_CACHE 1
#endif

// The C library's blocks have usable sizes of S + 2S * c bytes (S the size of a word): class c
// holds the blocks of at least that size, and serves the requests of at most that size.
const size_t kWord = sizeof(size_t);
const size_t kSmallBlockClasses = 16;     // up to 248 bytes on 64-bit, 124 on 32-bit
const unsigned kSmallBlocksPerClass = 8;  // at most about 16 KiB kept per thread on 64-bit

struct CachedBlock {
    CachedBlock* next;
};

enum class CacheState : unsigned char {
    Unused,  // nothing kept yet: the thread's end is not watched
    Open,    // keeps blocks; the thread's end frees them
    Closed,  // off (valgrind), or its thread has ended: blocks go to the C library at once
};

struct SmallBlockCache {
    CachedBlock* heads[kSmallBlockClasses];
    unsigned char counts[kSmallBlockClasses];
    CacheState state;
};

extern __thread SmallBlockCache t_smallBlocks __attribute__((tls_model("initial-exec")));

// The class that serves a request of bytes (never 0, which no block of the C library is in);
// kSmallBlockClasses or more when none does.
inline size_t requestClass(size_t bytes) {
    const size_t c = (bytes + kWord - 1) / (2 * kWord);
    return c == 0 ? 1 : c;
}

// The class a block of the usable size belongs to.
inline size_t blockClass(size_t usable) {
    return usable < kWord ? 0 : (usable - kWord) / (2 * kWord);
}

// A kept block for a request of bytes, or null.
inline void* takeCachedBlock(size_t bytes) {
    if (!PLATFORM_SMALL_BLOCK_CACHE) return 0;
    const size_t c = requestClass(bytes);
    if (c >= kSmallBlockClasses) return 0;
    SmallBlockCache& cache = t_smallBlocks;
    CachedBlock* block = cache.heads[c];
    if (block == 0) return 0;
    cache.heads[c] = block->next;
    --cache.counts[c];
    return block;
}

// Starts the calling thread's cache (watches its end), or closes it; true when it keeps blocks.
bool openSmallBlockCache();

// What became of a block given back to keepBlockIfOpen.
enum class KeepOutcome {
    Kept,
    NotKept,     // not small, or its class is full: the caller frees it
    CacheClosed, // the thread's cache is not open: keepBlock opens it (or finds it closed)
};

// Keeps a block given back when the thread's cache is open. The unopened case is left to the
// caller, so that the common path makes no call but the C library's size query.
inline KeepOutcome keepBlockIfOpen(void* block) {
    if (!PLATFORM_SMALL_BLOCK_CACHE) return KeepOutcome::NotKept;
    const size_t c = blockClass(malloc_usable_size(block));
    if (c == 0 || c >= kSmallBlockClasses) return KeepOutcome::NotKept;
    SmallBlockCache& cache = t_smallBlocks;
    if (__builtin_expect(cache.state != CacheState::Open, 0)) return KeepOutcome::CacheClosed;
    if (cache.counts[c] == kSmallBlocksPerClass) return KeepOutcome::NotKept;
    CachedBlock* kept = static_cast<CachedBlock*>(block);
    kept->next = cache.heads[c];
    cache.heads[c] = kept;
    ++cache.counts[c];
    return KeepOutcome::Kept;
}

// Keeps a block given back, opening the thread's cache first when it must; false when the
// caller must free the block.
inline bool keepBlock(void* block) {
    const KeepOutcome outcome = keepBlockIfOpen(block);
    if (outcome != KeepOutcome::CacheClosed) return outcome == KeepOutcome::Kept;
    return openSmallBlockCache() && keepBlockIfOpen(block) == KeepOutcome::Kept;
}

}  // namespace detail
}  // namespace platform
