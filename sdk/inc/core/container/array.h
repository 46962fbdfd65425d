// core::array, the framework's growable array: a capacity, a count and contiguous element
// storage from the global allocator, filled and emptied through the memory functions. A full
// array grows by its current capacity (to 4 from 0). The array owns its storage and its
// elements; it cannot be copied, but two arrays can exchange their contents.
#pragma once

#include <stddef.h>

#include "core/container/memory.h"
#include "core/container/typename.h"
#include "core/util/coreassert.h"
#include "platform/heap.h"

namespace core {

template <class T>
class array {
public:
    array() : m_nCapacity(0), m_nCount(0), m_pData(0) {}
    ~array() { clear(false); }
    array(const array&) = delete;
    array& operator=(const array&) = delete;

    // Appends a copy of element (which may be an element of this array). False, with the array
    // unchanged, when the storage cannot grow.
    bool push_back(const T& element) {
        if (m_nCount < m_nCapacity) {
            container::memory::Construct(m_pData + m_nCount, element);
            ++m_nCount;
            return true;
        }
        if (m_nCapacity > kMaxCapacity / 2) return false;
        int nNewCapacity = m_nCapacity == 0 ? 4 : m_nCapacity * 2;
        T* pNew = allocateStorage(nNewCapacity);
        if (pNew == 0) return false;
        // The copy comes first: element may live in the storage that is about to go.
        container::memory::Construct(pNew + m_nCount, element);
        relocateInto(pNew);
        m_nCapacity = nNewCapacity;
        ++m_nCount;
        return true;
    }

    // Makes room for at least nCapacity elements in storage of exactly that size. False, with the
    // array unchanged, when it cannot be had.
    bool reserve(unsigned int nCapacity) {
        if (nCapacity <= static_cast<unsigned int>(m_nCapacity)) return true;
        if (nCapacity > static_cast<unsigned int>(kMaxCapacity)) return false;
        T* pNew = allocateStorage(static_cast<int>(nCapacity));
        if (pNew == 0) return false;
        relocateInto(pNew);
        m_nCapacity = static_cast<int>(nCapacity);
        return true;
    }

    // Destroys the elements; keepStorage false also releases the storage (capacity 0).
    void clear(bool keepStorage = true) {
        container::memory::DestroyN(m_pData, static_cast<size_t>(m_nCount));
        m_nCount = 0;
        if (!keepStorage) {
            LocalFree(m_pData);
            m_pData = 0;
            m_nCapacity = 0;
        }
    }

    void swap(array& other) {
        int nCapacity = m_nCapacity;
        int nCount = m_nCount;
        T* pData = m_pData;
        m_nCapacity = other.m_nCapacity;
        m_nCount = other.m_nCount;
        m_pData = other.m_pData;
        other.m_nCapacity = nCapacity;
        other.m_nCount = nCount;
        other.m_pData = pData;
    }

    int size() const { return m_nCount; }
    int capacity() const { return m_nCapacity; }
    bool empty() const { return m_nCount == 0; }

    // An index outside the elements is reported; the result then refers to no element and must
    // not be used.
    T& operator[](int nIndex) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<T>("core::array") + "::operator`[]'");
        CORE_ASSERT(nIndex >= 0 && nIndex < m_nCount);
        if (nIndex < 0 || nIndex >= m_nCount) return *reinterpret_cast<T*>(s_noElement);
        return m_pData[nIndex];
    }
    const T& operator[](int nIndex) const { return (*const_cast<array*>(this))[nIndex]; }

    T* begin() { return m_pData; }
    T* end() { return m_pData + m_nCount; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_nCount; }

private:
    // Keeps every byte count within what a signed 32-bit size can express.
    static constexpr int kMaxCapacity = static_cast<int>(0x7FFFFFFF / sizeof(T));

    static T* allocateStorage(int nCapacity) {
        return static_cast<T*>(
            container::memory::Allocate(static_cast<size_t>(nCapacity) * sizeof(T), 0));
    }

    // Moves the elements into pNew and releases the old storage.
    void relocateInto(T* pNew) {
        for (int i = 0; i < m_nCount; ++i) {
            container::memory::ConstructMoved(pNew + i, m_pData[i]);
            container::memory::Destroy(m_pData + i);
        }
        LocalFree(m_pData);
        m_pData = pNew;
    }

    alignas(T) static unsigned char s_noElement[sizeof(T)];

    int m_nCapacity;
    int m_nCount;
    T* m_pData;
};

template <class T>
alignas(T) unsigned char array<T>::s_noElement[sizeof(T)];

template <class T>
struct type_name<array<T> > {
    static constexpr auto value =
        detail::makeText("class ") + detail::instanceName<T>("core::array");
};

}  // namespace core
