// Private heaps. Each block carries a header that links it into its heap's list of live blocks,
// so that HeapDestroy can free every block still allocated and HeapFree can refuse a block of
// another heap. Access is serialised by a mutex unless HEAP_NO_SERIALIZE is given or the process
// has only one thread.
//
// Each heap keeps one freed block of 1 to 16 KiB as a spare for its next allocation that fits,
// and a block that grows gets as much again as room behind it (at most 256 KiB), so that a
// string growing by fixed steps finds the room of its next steps already there instead of asking
// the host allocator each time (docs/PERFORMANCE.md). Under AddressSanitizer there is neither
// spare nor room, so that a use after free or a write past a block still shows.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <cstddef>

#include <new>

#include "allocationfaults.h"
#include "platform/atomic.h"
#include "platform/heap.h"

namespace {

const uint32_t kHeapMagic = 0x50414548u;   // "HEAP"
const uint32_t kBlockMagic = 0x4B4C4248u;  // "HBLK"
const uint32_t kSpareMagic = 0x52415053u;  // "SPAR": freed, kept for reuse

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_HEAP_SPARE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_HEAP_SPARE 0
#endif
#endif
#ifndef PLATFORM_HEAP_SPARE
#define PLATFORM_HEAP_SPARE 1
#endif
// The sizes a spare may have; a request reuses it when it needs at least half of it.
const size_t kSpareMinimum = 1024;
const size_t kSpareMaximum = 16384;
// The room a growing block gets behind it: its new size, at most this much.
const size_t kGrowthRoomMaximum = 256 * 1024;

struct Heap;

// Blocks are handed out right after the header, which lies at the start of a host block (as
// aligned as the host's allocator gives: 16 bytes on x86-64, 8 on 32-bit ARM); its size keeps
// the blocks as aligned.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    Heap* heap;
    size_t size;
    size_t capacity;  // bytes the host block holds after the header
    uint32_t magic;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "blocks must stay maximally aligned");

// The room behind a block that grows from oldBytes to bytes; none for a block that does not
// grow, under AddressSanitizer, or where the host block's size would overflow.
size_t growthRoomFor(size_t oldBytes, size_t bytes) {
    if (!PLATFORM_HEAP_SPARE || bytes <= oldBytes) return 0;
    const size_t room = bytes < kGrowthRoomMaximum ? bytes : kGrowthRoomMaximum;
    return bytes <= SIZE_MAX - sizeof(BlockHeader) - room ? room : 0;
}

struct Heap {
    uint32_t magic;
    bool serialised;
    size_t maximumSize;  // 0: grows on demand
    size_t liveBytes;
    pthread_mutex_t lock;
    BlockHeader blocks;  // sentinel of the circular list of live blocks
    BlockHeader* spare;  // a freed block kept for reuse, or null
};

Heap* heapOf(HANDLE handle) {
    if (handle == 0 || handle == INVALID_HANDLE_VALUE) return 0;
    Heap* heap = static_cast<Heap*>(handle);
    return heap->magic == kHeapMagic ? heap : 0;
}

BlockHeader* headerOf(Heap* heap, LPVOID block) {
    BlockHeader* header =
        reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - sizeof(BlockHeader));
    if (header->magic != kBlockMagic || header->heap != heap) return 0;
    return header;
}

void* payloadOf(BlockHeader* header) { return header + 1; }

void link(Heap* heap, BlockHeader* header) {
    header->prev = &heap->blocks;
    header->next = heap->blocks.next;
    heap->blocks.next->prev = header;
    heap->blocks.next = header;
}

void unlink(BlockHeader* header) {
    header->prev->next = header->next;
    header->next->prev = header->prev;
}

// A failed call: the error as the thread's last error, and no block.
__attribute__((noinline)) LPVOID refuseWith(DWORD error) {
    SetLastError(error);
    return 0;
}

bool fitsLimit(const Heap* heap, size_t oldBytes, size_t newBytes) {
    if (newBytes > SIZE_MAX - sizeof(BlockHeader)) return false;
    if (heap->maximumSize == 0) return true;
    return heap->liveBytes - oldBytes + newBytes <= heap->maximumSize;
}

// Holds the heap's mutex for a call unless the heap or the call is unserialised, or the process
// has only one thread: then no other thread can enter the heap while the call runs (a call creates
// no thread), so the mutex would protect nothing.
class HeapLock {
public:
    HeapLock(Heap* heap, DWORD flags) : m_heap(needed(heap, flags) ? heap : 0) {
        if (m_heap) pthread_mutex_lock(&m_heap->lock);
    }
    static bool needed(const Heap* heap, DWORD flags) {
        return heap->serialised && (flags & HEAP_NO_SERIALIZE) == 0 &&
               !platform::detail::runsSingleThreaded();
    }
    ~HeapLock() {
        if (m_heap) pthread_mutex_unlock(&m_heap->lock);
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    Heap* m_heap;
};

// The part of HeapReAlloc that needs the host allocator, with the heap held.
//
// The host allocator grows the block where it stands when it can. When it moves, the header
// comes along with its links intact (the heap is held), so only the neighbours are pointed at
// the new place; a failed realloc leaves the old block, still linked, as it was.
__attribute__((noinline)) LPVOID resizeHostBlock(Heap* heap, BlockHeader* header, size_t oldBytes,
                                                 size_t bytes, DWORD flags) {
    const uintptr_t oldPlace = reinterpret_cast<uintptr_t>(header);
    size_t capacity = bytes + growthRoomFor(oldBytes, bytes);
    BlockHeader* moved = static_cast<BlockHeader*>(realloc(header, sizeof(BlockHeader) + capacity));
    if (moved == 0 && capacity > bytes) {
        capacity = bytes;  // no room for the room: the block alone
        moved = static_cast<BlockHeader*>(realloc(header, sizeof(BlockHeader) + capacity));
    }
    if (moved == 0) return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
    if (reinterpret_cast<uintptr_t>(moved) != oldPlace) {
        moved->prev->next = moved;
        moved->next->prev = moved;
    }
    moved->size = bytes;
    moved->capacity = capacity;
    heap->liveBytes = heap->liveBytes - oldBytes + bytes;
    if ((flags & HEAP_ZERO_MEMORY) != 0 && bytes > oldBytes)
        memset(static_cast<unsigned char*>(payloadOf(moved)) + oldBytes, 0, bytes - oldBytes);
    return payloadOf(moved);
}

}  // namespace

HANDLE HeapCreate(DWORD options, size_t initialSize, size_t maximumSize) {
    (void)initialSize;  // the host's allocator grows on demand; nothing to reserve up front
    void* storage = malloc(sizeof(Heap));
    if (storage == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Heap* heap = new (storage) Heap;
    heap->magic = kHeapMagic;
    heap->serialised = (options & HEAP_NO_SERIALIZE) == 0;
    heap->maximumSize = maximumSize;
    heap->liveBytes = 0;
    pthread_mutex_init(&heap->lock, 0);
    heap->blocks.prev = &heap->blocks;
    heap->blocks.next = &heap->blocks;
    heap->blocks.heap = heap;
    heap->blocks.size = 0;
    heap->blocks.capacity = 0;
    heap->blocks.magic = 0;
    heap->spare = 0;
    return heap;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, size_t bytes) {
    using namespace platform::detail;
    Heap* heap = heapOf(handle);
    if (heap == 0) return refuseWith(ERROR_INVALID_HANDLE);
    if (!allocationAllowed(AllocationSource::PrivateHeap))
        return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
    HeapLock lock(heap, flags);
    if (!fitsLimit(heap, 0, bytes)) return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
    BlockHeader* header = heap->spare;
    if (header != 0 && header->capacity >= bytes && header->capacity / 2 <= bytes) {
        heap->spare = 0;
    } else {
        header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
        if (header == 0) return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
        header->capacity = bytes;
    }
    header->heap = heap;
    header->size = bytes;
    header->magic = kBlockMagic;
    link(heap, header);
    heap->liveBytes += bytes;
    if ((flags & HEAP_ZERO_MEMORY) != 0) memset(payloadOf(header), 0, bytes);
    return payloadOf(header);
}

namespace {

// HeapReAlloc once the heap is held (or needs no holding).
inline LPVOID resizeHeld(Heap* heap, DWORD flags, LPVOID block, size_t bytes) {
    BlockHeader* header = headerOf(heap, block);
    if (header == 0) return refuseWith(ERROR_INVALID_PARAMETER);
    const size_t oldBytes = header->size;
    if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) != 0) {
        // The block can only shrink where it stands.
        if (bytes > oldBytes) return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
        header->size = bytes;
        heap->liveBytes -= oldBytes - bytes;
        return block;
    }
    if (!fitsLimit(heap, oldBytes, bytes)) return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
    if (bytes <= header->capacity &&
        (bytes >= header->capacity / 2 || header->capacity <= kSpareMaximum)) {
        // The host block already holds it (a reused spare, or a block that shrank before); a
        // large block that shrinks much goes back to the host allocator.
        header->size = bytes;
        heap->liveBytes = heap->liveBytes - oldBytes + bytes;
        if ((flags & HEAP_ZERO_MEMORY) != 0 && bytes > oldBytes)
            memset(static_cast<unsigned char*>(block) + oldBytes, 0, bytes - oldBytes);
        return block;
    }
    return resizeHostBlock(heap, header, oldBytes, bytes, flags);
}

__attribute__((noinline)) LPVOID resizeLocked(Heap* heap, DWORD flags, LPVOID block, size_t bytes) {
    HeapLock lock(heap, flags);
    return resizeHeld(heap, flags, block, bytes);
}

}  // namespace

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, size_t bytes) {
    using namespace platform::detail;
    Heap* heap = heapOf(handle);
    if (heap == 0) return refuseWith(ERROR_INVALID_HANDLE);
    if (block == 0) return refuseWith(ERROR_INVALID_PARAMETER);
    if (!allocationAllowed(AllocationSource::PrivateHeap))
        return refuseWith(ERROR_NOT_ENOUGH_MEMORY);
    if (HeapLock::needed(heap, flags)) return resizeLocked(heap, flags, block, bytes);
    return resizeHeld(heap, flags, block, bytes);
}

BOOL HeapFree(HANDLE handle, DWORD flags, LPVOID block) {
    Heap* heap = heapOf(handle);
    if (heap == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (block == 0) return TRUE;
    HeapLock lock(heap, flags);
    BlockHeader* header = headerOf(heap, block);
    if (header == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unlink(header);
    heap->liveBytes -= header->size;
    if (PLATFORM_HEAP_SPARE && heap->spare == 0 && header->capacity >= kSpareMinimum &&
        header->capacity <= kSpareMaximum) {
        header->magic = kSpareMagic;
        heap->spare = header;
        return TRUE;
    }
    header->magic = 0;
    free(header);
    return TRUE;
}

BOOL HeapDestroy(HANDLE handle) {
    Heap* heap = heapOf(handle);
    if (heap == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pthread_mutex_lock(&heap->lock);
    heap->magic = 0;
    BlockHeader* header = heap->blocks.next;
    while (header != &heap->blocks) {
        BlockHeader* next = header->next;
        header->magic = 0;
        free(header);
        header = next;
    }
    if (heap->spare != 0) {
        heap->spare->magic = 0;
        free(heap->spare);
        heap->spare = 0;
    }
    pthread_mutex_unlock(&heap->lock);
    pthread_mutex_destroy(&heap->lock);
    heap->~Heap();
    free(heap);
    return TRUE;
}
