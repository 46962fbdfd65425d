// core::smartptr, the framework's shared owning pointer. The reference count lives in a 4-byte
// block of its own on the global allocator and changes only atomically, so pointers to a base and
// a derived class of one object share one count and may be copied and released on different
// threads (one smartptr object itself has no lock).
//
// The object is deleted, with delete, by the release that brings the count to 0; objects handed
// to a smartptr are therefore created with new (std::nothrow) (CORE_GLOBAL_ALLOCATION()).
#pragma once

#include "core/container/typename.h"
#include "core/util/coreassert.h"
#include "platform/atomic.h"
#include "platform/heap.h"

namespace core {

template <class T>
class smartptr {
public:
    // Takes ownership of p. Null allocates no count. When no count block can be had the pointer
    // cannot own p: p is deleted at once and the pointer stays empty, so the failure shows as an
    // empty pointer (as a failed new would) instead of an object that nobody deletes.
    smartptr(T* p = 0) : _p(0), _pCount(0) { _take(p); }

    smartptr(const smartptr& other) : _p(other._p), _pCount(other._pCount) { _addRef(); }

    // The converting copy between a base and a derived class of one object: both pointers share
    // the count. Converting to a derived class is the holder's claim about the object's type
    // (there is no run-time type check).
    template <class U>
    smartptr(const smartptr<U>& other) : _p(static_cast<T*>(other._p)), _pCount(other._pCount) {
        _addRef();
    }

    // Taking over a pointer that goes away moves its reference instead of counting it up and
    // down again (two atomic operations on every returned or reassigned pointer).
    smartptr(smartptr&& other) : _p(other._p), _pCount(other._pCount) {
        other._p = 0;
        other._pCount = 0;
    }

    ~smartptr() { _release(); }

    // Holding the same object already changes nothing, the count included.
    smartptr& operator=(const smartptr& other) {
        _assign(other._p, other._pCount);
        return *this;
    }
    smartptr& operator=(smartptr&& other) {
        // The same object: nothing happens, as with a copy (the other keeps its reference).
        if (other._p == _p) return *this;
        // Ours goes with the local, after the other's is ours (it may hold the other).
        smartptr taken(static_cast<smartptr&&>(other));
        T* p = _p;
        LONG* count = _pCount;
        _p = taken._p;
        _pCount = taken._pCount;
        taken._p = p;
        taken._pCount = count;
        return *this;
    }
    template <class U>
    smartptr& operator=(const smartptr<U>& other) {
        _assign(static_cast<T*>(other._p), other._pCount);
        return *this;
    }

    // Drops the current object and takes p. p already held is reported and changes nothing.
    void reset(T* p = 0) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<T>("core::smartptr") + "::reset");
        if (p != 0 && p == _p) {
            CORE_INTERNAL_ASSERT(p == 0 || p != _p);
            return;
        }
        _release();
        _p = 0;
        _pCount = 0;
        _take(p);
    }

    // An empty pointer is reported and yields null: test for emptiness first wherever the
    // pointer can be empty.
    T* operator->() const {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<T>("core::smartptr") + "::operator`->'");
        CORE_INTERNAL_ASSERT(_p != 0);
        return _p;
    }
    T& operator*() const {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<T>("core::smartptr") + "::operator`*'");
        CORE_INTERNAL_ASSERT(_p != 0);
        return *_p;
    }

    T* get() const { return _p; }
    bool isEmpty() const { return _p == 0; }
    explicit operator bool() const { return _p != 0; }

    // The number of pointers sharing the object; 0 when none owns it.
    LONG getRefCount() const { return _pCount == 0 ? 0 : *_pCount; }

private:
    template <class U>
    friend class smartptr;

    void _take(T* p) {
        if (p == 0) return;
        LONG* count = static_cast<LONG*>(LocalAlloc(LMEM_FIXED, sizeof(LONG)));
        if (count == 0) {
            delete p;
            return;
        }
        *count = 1;
        _p = p;
        _pCount = count;
    }

    void _addRef() {
        if (_pCount != 0) InterlockedIncrement(_pCount);
    }

    void _release() {
        if (_pCount == 0) return;
        // Both read before the object goes: it may hold this pointer.
        T* p = _p;
        LONG* count = _pCount;
        if (InterlockedDecrement(count) == 0) {
            if (p != 0) delete p;
            LocalFree(count);
        }
    }

    void _assign(T* p, LONG* count) {
        if (p == _p) return;
        // Take the new reference first: releasing ours may destroy the object that holds the
        // pointer being copied.
        if (count != 0) InterlockedIncrement(count);
        _release();
        _p = p;
        _pCount = count;
    }

    T* _p;
    LONG* _pCount;
};

template <class T>
struct type_name<smartptr<T> > {
    static constexpr auto value =
        detail::makeText("class ") + detail::instanceName<T>("core::smartptr");
};

}  // namespace core
