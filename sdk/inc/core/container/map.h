// core::map, the framework's ordered associative container, built as a skip list: each element
// sits in one block with a randomly chosen number (1 to 13) of forward links, and a search
// descends from the highest level to the lowest. Keys are ordered by the platform's ordinal
// comparison of their zero-terminated 16-bit texts (upper-case basic Latin before lower case).
//
// The map owns its nodes and the elements in them; a value that is a pointer is copied, never
// deleted. The map has no lock, and the level generator behind every map of the process is one
// unguarded state: inserts must not run at the same time on different threads.
#pragma once

#include <stddef.h>
#include <string.h>

#include "core/container/memory.h"
#include "core/container/typename.h"
#include "core/util/coreassert.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "platform/types.h"

namespace core {
namespace detail {

// Sets the process-wide level generator back to its state at load (1). The runtime start-up
// calls it.
void resetMapLevelGenerator();
// Advances the level generator (state * 214013 + 2531011) and returns bits 16 to 30 of the new
// state, 0 to 32767.
unsigned int drawMapLevel();

}  // namespace detail

namespace detail {

// The ordinal comparison of two zero-terminated 16-bit texts, as the platform's wcscmp orders
// them (by code value; a text before every longer text it starts), inline: a search compares
// keys at every step, and a call into the platform per step would dominate it.
inline int compareOrdinal(const WCHAR* a, const WCHAR* b) {
    while (*a == *b && *a != 0) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// The same comparison for two texts whose first nAt characters are known to be equal (and not
// zero): it starts at index nAt, and leaves in nAt the index where the texts first differ or end
// together, so that the caller learns how much they share.
inline int compareOrdinalFrom(const WCHAR* a, const WCHAR* b, unsigned int& nAt) {
    unsigned int i = nAt;
    while (a[i] == b[i] && a[i] != 0) ++i;
    nAt = i;
    return static_cast<int>(a[i]) - static_cast<int>(b[i]);
}

}  // namespace detail

// How map keys compare: < 0, 0 or > 0 as the ordinal comparison of their texts (characters
// after an inner zero take no part). compareFrom is the same comparison told that the first
// nCommon characters of both are equal; it sets nCommon to the number of leading characters the
// two share (for equal keys: their length). Specialise both for keys without getString (a
// specialisation may ignore nCommon on entry and set it to 0).
template <class Key>
struct map_key_traits {
    static int compare(const Key& a, const Key& b) {
        return detail::compareOrdinal(a.getString(), b.getString());
    }
    static int compareFrom(const Key& a, const Key& b, unsigned int& nCommon) {
        return detail::compareOrdinalFrom(a.getString(), b.getString(), nCommon);
    }
};

template <class Key, class Value>
class map {
public:
    static constexpr int kMaxLevel = 13;

    struct value_type {
        Key first;
        Value second;
    };

    // A node is an opaque block: the element first, then its forward links.
    struct node;

    // Walks the elements in key order (the links of level 0).
    class iterator {
    public:
        iterator() : m_pNode(0) {}
        explicit iterator(node* pNode) : m_pNode(pNode) {}
        value_type& operator*() const { return *elementOf(m_pNode); }
        value_type* operator->() const { return elementOf(m_pNode); }
        iterator& operator++() {
            m_pNode = linksOf(m_pNode)[0];
            return *this;
        }
        bool operator==(const iterator& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const iterator& other) const { return m_pNode != other.m_pNode; }
        node* getNode() const { return m_pNode; }

    private:
        node* m_pNode;
    };

    map() : m_pHeader(0) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::__ctor");
        m_pHeader = allocateNode(kMaxLevel);
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return;
        setLevel(0);
        setSize(0);
    }

    ~map() {
        removeAll();
        if (m_pHeader != NULL) DeallocateSkipNode(m_pHeader);
    }

    map(const map&) = delete;
    map& operator=(const map&) = delete;

    // Adds (key, value) when no element has an equal key; otherwise, with replace set, the
    // element's value becomes value (its stored key stays). The result is the element's node,
    // end() when a new node could not be had.
    iterator insert(const Key& key, const Value& value, bool replace) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::insert");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return end();
        node* update[kMaxLevel];
        node* pFound = find(key, update);
        if (pFound != NULL) {
            if (replace) elementOf(pFound)->second = value;
            return iterator(pFound);
        }
        return iterator(createNodeAndInsert(update, key, value));
    }

    // The element with an equal key, or end().
    iterator lookup(const Key& key) {
        if (m_pHeader == NULL) return end();
        node* update[kMaxLevel];
        return iterator(find(key, update));
    }

    // Destroys every element and releases its node; the map's level stays as it is.
    void removeAll() {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::removeAll");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return;
        node* pNode = linksOf(m_pHeader)[0];
        while (pNode != NULL) {
            node* pNext = linksOf(pNode)[0];
            container::memory::Destroy(elementOf(pNode));
            DeallocateSkipNode(pNode);
            pNode = pNext;
        }
        for (int i = 0; i < kMaxLevel; ++i) linksOf(m_pHeader)[i] = NULL;
        setSize(0);
    }

    iterator begin() const { return iterator(m_pHeader == NULL ? NULL : linksOf(m_pHeader)[0]); }
    iterator end() const { return iterator(); }

    unsigned int size() const { return m_pHeader == NULL ? 0 : headerOf(m_pHeader)->size; }

    // ---- Internal steps, open to tests -------------------------------------------------------

    // The node with a key equal to key, or null. Fills update[i] with the node after which a new
    // node would be linked at level i (for the levels below the map's level only).
    node* find(const Key& key, node* update[kMaxLevel]) {
        node* x = m_pHeader;
        int level = getLevel();
        if (level == 0 || x == NULL) return NULL;
        // The map is a public container of the framework, and keys of a large table often share a
        // stem (names, paths): comparing each from its first character costs a large find double.
        // The node that ended the walk on a level is known not to lie below the key; where the
        // level beneath leads to it again, it is not compared a second time, and its result
        // decides at the end whether the key was found.
        node* pNotBelow = NULL;
        int nNotBelowOrder = 1;
        // How many leading characters the key shares with x's key (the header's: none) and
        // with pNotBelow's key (none while there is no such node). Every key that lies between
        // the two shares with the searched key at least the smaller count, so that each
        // comparison starts after it: keys with a long common stem are not compared again and
        // again over the stem.
        unsigned int nSharedBelow = 0;
        unsigned int nSharedNotBelow = 0;
        for (int i = level - 1; i >= 0; --i) {
            node* pNext = linksOf(x)[i];
            while (pNext != pNotBelow) {
                // Where this comparison ends the level, the walk goes on from x's link on the
                // level below: its node is fetched while this key is compared.
                if (i > 0) __builtin_prefetch(linksOf(x)[i - 1]);
                unsigned int nShared =
                    nSharedBelow < nSharedNotBelow ? nSharedBelow : nSharedNotBelow;
                const int nOrder =
                    map_key_traits<Key>::compareFrom(elementOf(pNext)->first, key, nShared);
                if (nOrder >= 0) {
                    pNotBelow = pNext;
                    nNotBelowOrder = nOrder;
                    nSharedNotBelow = nShared;
                    break;
                }
                nSharedBelow = nShared;
                x = pNext;
                pNext = linksOf(x)[i];
            }
            update[i] = x;
        }
        // x's link 0 is pNotBelow: the first node whose key is not below the searched key.
        if (pNotBelow != NULL && nNotBelowOrder == 0) return pNotBelow;
        return NULL;
    }

    // Links a new node of random level after the update links and copies (key, value) into it.
    // Null, with nothing linked and the size unchanged, when no node block can be had.
    node* createNodeAndInsert(node* update[kMaxLevel], const Key& key, const Value& value) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") +
                                "::createNodeAndInsert");
        int level = randomLevel(kMaxLevel);
        int current = getLevel();
        if (level > current) {
            for (int i = current; i < level; ++i) update[i] = m_pHeader;
            setLevel(level);
        }
        node* pNode = allocateNode(level);
        CORE_ASSERT(pNode);
        if (pNode == NULL) return NULL;
        for (int i = level - 1; i >= 0; --i) {
            linksOf(pNode)[i] = linksOf(update[i])[i];
            linksOf(update[i])[i] = pNode;
        }
        value_type element = {key, value};
        container::memory::Construct(elementOf(pNode), element);
        incSize();
        return pNode;
    }

    // A level from 1 to maximum, each next level with probability 8191/32768. A draw is made even
    // when the level has reached the maximum.
    static int randomLevel(int maximum) {
        int level = 1;
        for (;;) {
            unsigned int draw = detail::drawMapLevel();
            if (draw >= 8191 || level == maximum) break;
            ++level;
        }
        return level;
    }

    int getLevel() const {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::getLevel");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return 0;
        return headerOf(m_pHeader)->level;
    }

    void setLevel(int level) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::setLevel");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL && level < 255);
        if (m_pHeader == NULL || level >= 255 || level < 0) return;
        headerOf(m_pHeader)->level = static_cast<unsigned char>(level);
    }

    void setSize(unsigned int count) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::setSize");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return;
        headerOf(m_pHeader)->size = count;
    }

    void incSize() {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") + "::incSize");
        CORE_INTERNAL_ASSERT(m_pHeader != NULL);
        if (m_pHeader == NULL) return;
        ++headerOf(m_pHeader)->size;
    }

    // Gives a node's block back to the global allocator; its element must be destroyed already.
    void DeallocateSkipNode(node* pToDelete) {
        CORE_FUNCTION_NAME_TEXT(detail::instanceName<Key, Value>("core::map") +
                                "::DeallocateSkipNode");
        CORE_INTERNAL_ASSERT(pToDelete);
        if (pToDelete == NULL) return;
        LocalFree(pToDelete);
    }

    node* getHeader() const { return m_pHeader; }
    // The i-th forward link of a node (the header's included).
    static node* link(node* pNode, int i) { return linksOf(pNode)[i]; }
    static value_type& element(node* pNode) { return *elementOf(pNode); }

private:
    // The header's two element words: the size, and the level in the low byte of the second.
    struct header_words {
        DWORD size;
        unsigned char level;
        unsigned char unused[3];
    };

    static const size_t kElementBytes = sizeof(value_type) > sizeof(header_words)
                                            ? sizeof(value_type)
                                            : sizeof(header_words);
    static const size_t kLinksOffset =
        (kElementBytes + alignof(node*) - 1) / alignof(node*) * alignof(node*);

    static value_type* elementOf(node* pNode) { return reinterpret_cast<value_type*>(pNode); }
    static header_words* headerOf(node* pNode) { return reinterpret_cast<header_words*>(pNode); }
    static node** linksOf(node* pNode) {
        return reinterpret_cast<node**>(reinterpret_cast<unsigned char*>(pNode) + kLinksOffset);
    }

    // A block for a node of the given level, filled with 0xAA and its links null; null when the
    // allocator has none (reported by Allocate).
    static node* allocateNode(int level) {
        size_t bytes = kLinksOffset + static_cast<size_t>(level) * sizeof(node*);
        void* block = container::memory::Allocate(bytes, 0);
        if (block == NULL) return NULL;
        memset(block, 0xAA, bytes);
        node* pNode = static_cast<node*>(block);
        for (int i = 0; i < level; ++i) linksOf(pNode)[i] = NULL;
        return pNode;
    }

    node* m_pHeader;
};

template <class Key, class Value>
struct type_name<map<Key, Value> > {
    static constexpr auto value =
        detail::makeText("class ") + detail::instanceName<Key, Value>("core::map");
};

}  // namespace core
