// The start and the end of a thread's cache of small global blocks (see smallblockcache.h), and
// what the tests read of it.
#include "smallblockcache.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "platform/host.h"

namespace platform {
namespace detail {

__thread SmallBlockCache t_smallBlocks __attribute__((tls_model("initial-exec")));

namespace {

pthread_once_t g_endKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_endKey;
bool g_endKeyMade = false;
unsigned long g_freedAtThreadEnd = 0;  // atomic

// valgrind's memcheck (and its other tools that watch the heap) replace the C library's
// allocator through a preloaded library of the tool, vgpreload_<tool>, to see every use of a
// freed block; a cache in front of them would hide those. Its core's own preload, which every
// tool has, and tools that leave the allocator alone (callgrind) keep the cache.
bool allocatorIsWatched() {
    const char* preload = getenv("LD_PRELOAD");
    const char kTag[] = "vgpreload_";
    for (const char* p = preload ? strstr(preload, kTag) : 0; p != 0; p = strstr(p, kTag)) {
        p += sizeof(kTag) - 1;
        if (strncmp(p, "core", 4) != 0) return true;
    }
    return false;
}

// The thread ends: its kept blocks go to the C library, and anything it frees from now on (in
// later destructors) goes there at once.
void freeOnThreadEnd(void* data) {
    SmallBlockCache* cache = static_cast<SmallBlockCache*>(data);
    unsigned long freed = 0;
    for (size_t c = 0; c < kSmallBlockClasses; ++c) {
        CachedBlock* block = cache->heads[c];
        while (block != 0) {
            CachedBlock* next = block->next;
            free(block);
            ++freed;
            block = next;
        }
        cache->heads[c] = 0;
        cache->counts[c] = 0;
    }
    cache->state = CacheState::Closed;
    __atomic_add_fetch(&g_freedAtThreadEnd, freed, __ATOMIC_RELAXED);
}

void makeEndKey() {
    g_endKeyMade = !allocatorIsWatched() && pthread_key_create(&g_endKey, freeOnThreadEnd) == 0;
}

}  // namespace

bool openSmallBlockCache() {
    SmallBlockCache& cache = t_smallBlocks;
    if (cache.state == CacheState::Unused) {
        pthread_once(&g_endKeyOnce, makeEndKey);
        cache.state = g_endKeyMade && pthread_setspecific(g_endKey, &cache) == 0
                          ? CacheState::Open
                          : CacheState::Closed;
    }
    return cache.state == CacheState::Open;
}

}  // namespace detail

unsigned long cachedGlobalBlocks() {
    const detail::SmallBlockCache& cache = detail::t_smallBlocks;
    unsigned long kept = 0;
    for (size_t c = 0; c < detail::kSmallBlockClasses; ++c) kept += cache.counts[c];
    return kept;
}

unsigned long globalBlocksFreedAtThreadEnd() {
    return __atomic_load_n(&detail::g_freedAtThreadEnd, __ATOMIC_RELAXED);
}

}  // namespace platform
