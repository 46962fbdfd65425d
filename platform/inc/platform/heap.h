// Memory services: private heaps and the global allocator. Every allocation of the library goes
// through here, so that tests can count allocations and make the k-th one fail.
#pragma once

#include "platform/types.h"

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u

// A private heap. Access is serialised unless HEAP_NO_SERIALIZE is given. HeapDestroy frees
// every block still allocated from it. HeapReAlloc may move the block; on failure it returns
// null and the old block stays valid and unchanged.
PLATFORM_API HANDLE HeapCreate(DWORD options, size_t initialSize, size_t maximumSize);
PLATFORM_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
PLATFORM_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, size_t bytes);
PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
PLATFORM_API BOOL HeapDestroy(HANDLE heap);

// The global allocator of the library (what the unit's operator new and delete sit on).
// LocalAlloc returns null when memory is exhausted; LocalFree(null) does nothing.
PLATFORM_API LPVOID LocalAlloc(UINT flags, size_t bytes);
PLATFORM_API LPVOID LocalFree(LPVOID block);
