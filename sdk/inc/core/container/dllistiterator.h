// core::dllist, a doubly linked circular list with its sentinel inside the list object, and its
// iterator core::dllistiterator. Elements are kept by value in insertion order, one block per
// element (both links and the element); the list owns its nodes and destroys its elements in
// place. A list has no lock; it cannot be copied (its sentinel points into the object itself).
#pragma once

#include <stddef.h>

#include "core/container/memory.h"
#include "core/container/typename.h"
#include "core/util/coreassert.h"
#include "platform/heap.h"
#include "platform/types.h"

namespace core {

// Traits of an iterator that reaches the element for writing, and of one that reaches it for
// reading only.
template <class T>
struct type_nonconst_traits {
    typedef T value_type;
    typedef T& reference;
    typedef T* pointer;
};
template <class T>
struct type_const_traits {
    typedef T value_type;
    typedef const T& reference;
    typedef const T* pointer;
};

template <class T>
struct type_name<type_nonconst_traits<T> > {
    static constexpr auto value =
        detail::makeText("struct ") + detail::instanceName<T>("core::type_nonconst_traits");
};
template <class T>
struct type_name<type_const_traits<T> > {
    static constexpr auto value =
        detail::makeText("struct ") + detail::instanceName<T>("core::type_const_traits");
};

namespace detail {

// The two links every node starts with; the list's sentinel is one of these alone.
struct dllist_node_base {
    dllist_node_base* pPrev;
    dllist_node_base* pNext;
};

// A node: the links, then the element (constructed in place by the list).
template <class T>
struct dllist_node : dllist_node_base {
    alignas(T) unsigned char storage[sizeof(T)];

    T* element() { return reinterpret_cast<T*>(storage); }
};

}  // namespace detail

template <class T>
class dllist;

template <class T, class Traits = type_nonconst_traits<T> >
class dllistiterator {
public:
    typedef typename Traits::reference reference;
    typedef typename Traits::pointer pointer;

    dllistiterator() : m_pNodeBase(0) {}
    explicit dllistiterator(detail::dllist_node_base* node) : m_pNodeBase(node) {}
    // A reading iterator from a writing one.
    template <class OtherTraits>
    dllistiterator(const dllistiterator<T, OtherTraits>& other) : m_pNodeBase(other.node()) {}

    // Without a node this is reported and the result must not be used.
    reference operator*() const {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<T, Traits>("core::dllistiterator") +
                                "::operator`*'");
        CORE_ASSERT(m_pNodeBase);
        if (m_pNodeBase == 0) return *reinterpret_cast<T*>(s_noElement);
        return *static_cast<detail::dllist_node<T>*>(m_pNodeBase)->element();
    }
    pointer operator->() const { return &**this; }

    dllistiterator& operator++() {
        m_pNodeBase = m_pNodeBase->pNext;
        return *this;
    }
    dllistiterator operator++(int) {
        dllistiterator before(*this);
        m_pNodeBase = m_pNodeBase->pNext;
        return before;
    }
    dllistiterator& operator--() {
        m_pNodeBase = m_pNodeBase->pPrev;
        return *this;
    }

    template <class OtherTraits>
    bool operator==(const dllistiterator<T, OtherTraits>& other) const {
        return m_pNodeBase == other.node();
    }
    template <class OtherTraits>
    bool operator!=(const dllistiterator<T, OtherTraits>& other) const {
        return m_pNodeBase != other.node();
    }

    detail::dllist_node_base* node() const { return m_pNodeBase; }

private:
    // What a dereference without a node refers to: storage that holds no element, so that the
    // failed dereference itself touches nothing.
    alignas(T) static unsigned char s_noElement[sizeof(T)];

    detail::dllist_node_base* m_pNodeBase;
};

template <class T, class Traits>
alignas(T) unsigned char dllistiterator<T, Traits>::s_noElement[sizeof(T)];

template <class T>
class dllist {
public:
    typedef dllistiterator<T, type_nonconst_traits<T> > iterator;
    typedef dllistiterator<T, type_const_traits<T> > const_iterator;

    dllist() : m_count(0) {
        m_sentinel.pPrev = &m_sentinel;
        m_sentinel.pNext = &m_sentinel;
    }
    ~dllist() { clear(); }
    dllist(const dllist&) = delete;
    dllist& operator=(const dllist&) = delete;

    // Adds a copy of element before position. When no node block can be had (reported by
    // Allocate) the list is unchanged and the result is end().
    iterator insert(iterator position, const T& element) {
        detail::dllist_node_base* next = position.node();
        void* block = container::memory::Allocate(sizeof(detail::dllist_node<T>), 0);
        if (block == 0) return end();
        detail::dllist_node<T>* node = ::new (block) detail::dllist_node<T>;
        container::memory::Construct(node->element(), element);
        node->pPrev = next->pPrev;
        node->pNext = next;
        next->pPrev->pNext = node;
        next->pPrev = node;
        ++m_count;
        return iterator(node);
    }

    // Adds a copy of element at the end; false when it could not be added.
    bool push_back(const T& element) { return insert(end(), element) != end(); }

    // Destroys every element and releases its node.
    void clear() {
        detail::dllist_node_base* node = m_sentinel.pNext;
        while (node != &m_sentinel) {
            detail::dllist_node_base* next = node->pNext;
            detail::dllist_node<T>* full = static_cast<detail::dllist_node<T>*>(node);
            container::memory::Destroy(full->element());
            full->~dllist_node<T>();
            LocalFree(full);
            node = next;
        }
        m_count = 0;
        m_sentinel.pPrev = &m_sentinel;
        m_sentinel.pNext = &m_sentinel;
    }

    iterator begin() { return iterator(m_sentinel.pNext); }
    iterator end() { return iterator(&m_sentinel); }
    const_iterator begin() const { return const_iterator(m_sentinel.pNext); }
    const_iterator end() const {
        return const_iterator(const_cast<detail::dllist_node_base*>(&m_sentinel));
    }

    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    LONG m_count;
    detail::dllist_node_base m_sentinel;
};

}  // namespace core
