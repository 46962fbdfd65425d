// Allocation and in-place construction and destruction for the framework's containers (the
// skip-list map, the list, the growable array). Storage comes from the global allocator; its
// owner gives it back with LocalFree once the elements in it are destroyed.
#pragma once

#include <stddef.h>

#include <new>

#include "core/util/coreassert.h"
#include "platform/heap.h"

namespace core {
namespace container {
namespace memory {

// n + extra bytes from the global allocator, or null (reported) when it has none.
inline void* Allocate(size_t n, size_t extra) {
    CORE_FUNCTION_NAME("core::container::memory::Allocate");
    void* ptr = 0;
    if (extra <= static_cast<size_t>(-1) - n) ptr = LocalAlloc(LMEM_FIXED, n + extra);
    CORE_INTERNAL_ASSERT(ptr != NULL);
    return ptr;
}

// Copy-constructs element at pToConstruct; null storage is reported and left alone.
template <class T>
inline void Construct(T* pToConstruct, const T& element) {
    CORE_FUNCTION_NAME("core::container::memory::Construct");
    CORE_INTERNAL_ASSERT(pToConstruct != NULL);
    if (pToConstruct == NULL) return;
    ::new (static_cast<void*>(pToConstruct)) T(element);
}

// Move-constructs element at pToConstruct, for containers that relocate their elements.
template <class T>
inline void ConstructMoved(T* pToConstruct, T& element) {
    CORE_FUNCTION_NAME("core::container::memory::ConstructMoved");
    CORE_INTERNAL_ASSERT(pToConstruct != NULL);
    if (pToConstruct == NULL) return;
    ::new (static_cast<void*>(pToConstruct)) T(static_cast<T&&>(element));
}

// Runs the element's destructor; the storage stays.
template <class T>
inline void Destroy(T* pToDestroy) {
    CORE_FUNCTION_NAME("core::container::memory::Destroy");
    CORE_INTERNAL_ASSERT(pToDestroy != NULL);
    if (pToDestroy == NULL) return;
    pToDestroy->~T();
}

// Runs the destructors of num elements from pToDestroy upwards, lowest address first. num 0 does
// nothing, whatever the pointer.
template <class T>
inline void DestroyN(T* pToDestroy, size_t num) {
    CORE_FUNCTION_NAME("core::container::memory::DestroyN");
    CORE_ASSERT(num == 0 || pToDestroy != 0);
    if (pToDestroy == 0) return;
    for (size_t i = 0; i < num; ++i) pToDestroy[i].~T();
}

}  // namespace memory
}  // namespace container
}  // namespace core
