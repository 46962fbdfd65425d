// Objects that the library creates with new live on the global allocator of the platform
// (LocalAlloc), like every other block of the library, so that allocations can be counted and
// made to fail. A class opts in with CORE_GLOBAL_ALLOCATION() in its body and is then created
// with new (std::nothrow) T(...), which yields null when memory is exhausted; plain new T does
// not compile for it.
#pragma once

#include <new>

#include "platform/heap.h"

#define CORE_GLOBAL_ALLOCATION()                                                                   \
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept {                      \
        return LocalAlloc(LMEM_FIXED, bytes);                                                      \
    }                                                                                              \
    static void* operator new(size_t, void* storage) noexcept { return storage; }                  \
    static void* operator new(size_t bytes) = delete;                                              \
    static void operator delete(void* block) noexcept { LocalFree(block); }                        \
    static void operator delete(void* block, const std::nothrow_t&) noexcept { LocalFree(block); } \
    static void operator delete(void*, void*) noexcept {}
