// The bus daemon's storage, made so that a failed allocation is a result, never an abort: the
// library is built without exceptions, so a standard container that cannot grow would end the
// daemon. Messages are counted buffers shared by the read queues they wait in; arrays and rings
// grow with realloc and tell when they could not.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace platform {
namespace evmd {

// One routed message, shared by every read queue it waits in; freed with its last reference.
struct Message {
    uint32_t refs;
    uint32_t length;
    unsigned char bytes[1];  // `length` bytes

    // A copy of the bytes with one reference, or null when there is no memory for it.
    static Message* create(const unsigned char* bytes, size_t length) {
        Message* m =
            static_cast<Message*>(malloc(offsetof(Message, bytes) + (length ? length : 1)));
        if (!m) return nullptr;
        m->refs = 1;
        m->length = static_cast<uint32_t>(length);
        memcpy(m->bytes, bytes, length);
        return m;
    }
    static void retain(Message* m) { ++m->refs; }
    static void release(Message* m) {
        if (m && --m->refs == 0) free(m);
    }
};

// A growable array of plain values (copied with memcpy). grow() and push() return false when no
// memory was left, and the array is then as it was.
template <typename T>
class Array {
public:
    Array() = default;
    ~Array() { free(m_items); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_items[i]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_size; }

    bool reserve(size_t capacity) {
        if (capacity <= m_capacity) return true;
        T* grown = static_cast<T*>(realloc(m_items, capacity * sizeof(T)));
        if (!grown) return false;
        m_items = grown;
        m_capacity = capacity;
        return true;
    }
    bool push(const T& value) {
        if (m_size == m_capacity && !reserve(m_capacity ? m_capacity * 2 : 8)) return false;
        m_items[m_size++] = value;
        return true;
    }
    bool insert(size_t at, const T& value) {
        if (m_size == m_capacity && !reserve(m_capacity ? m_capacity * 2 : 8)) return false;
        memmove(m_items + at + 1, m_items + at, (m_size - at) * sizeof(T));
        m_items[at] = value;
        ++m_size;
        return true;
    }
    void erase(size_t at) {
        memmove(m_items + at, m_items + at + 1, (m_size - at - 1) * sizeof(T));
        --m_size;
    }
    void clear() { m_size = 0; }
    // Gives the memory back.
    void release() {
        free(m_items);
        m_items = nullptr;
        m_size = m_capacity = 0;
    }

private:
    T* m_items = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// A first-in first-out ring of plain values that grows by doubling.
template <typename T>
class Ring {
public:
    Ring() = default;
    ~Ring() { free(m_items); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    // The i-th value from the front.
    T& at(size_t i) { return m_items[(m_head + i) & (m_capacity - 1)]; }
    T& front() { return m_items[m_head]; }

    bool push(const T& value) {
        if (m_size == m_capacity && !grow()) return false;
        m_items[(m_head + m_size) & (m_capacity - 1)] = value;
        ++m_size;
        return true;
    }
    void pop() {
        m_head = (m_head + 1) & (m_capacity - 1);
        --m_size;
    }
    // Gives the memory back when empty and larger than a small ring.
    void shrinkWhenEmpty(size_t keep) {
        if (m_size != 0 || m_capacity <= keep) return;
        free(m_items);
        m_items = nullptr;
        m_capacity = 0;
        m_head = 0;
    }

private:
    bool grow() {
        const size_t capacity = m_capacity ? m_capacity * 2 : 16;  // a power of two
        T* items = static_cast<T*>(malloc(capacity * sizeof(T)));
        if (!items) return false;
        for (size_t i = 0; i < m_size; ++i) items[i] = at(i);
        free(m_items);
        m_items = items;
        m_capacity = capacity;
        m_head = 0;
        return true;
    }

    T* m_items = nullptr;
    size_t m_head = 0;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace evmd
}  // namespace platform
