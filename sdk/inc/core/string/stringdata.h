// The buffer of the framework's strings and where it comes from: the header before the
// characters (manager, length, capacity, reference count), the empty buffer every manager embeds,
// the manager interface, and the manager on a private heap of the platform, of which one
// process-wide instance serves every string of the system.
#pragma once

#include "core/string/stringreports.h"
#include "platform/atomic.h"
#include "platform/types.h"

// The reports of the string classes name cstringex.h, the header they are known by.
#pragma push_macro("CORE_SOURCE_PATH")
#undef CORE_SOURCE_PATH
#define CORE_SOURCE_PATH CORE_STRING_SOURCE_PATH

namespace core {

struct IStringMgr;

// The header of a string buffer; the characters follow it directly in the same block.
struct SStringData {
    IStringMgr* pStringMgr;  // allocated the buffer, takes it back
    int nDataLength;         // characters of the text, terminating zero not counted
    int nAllocLength;        // capacity in characters; the block holds one more for the zero
    volatile LONG nRefs;     // string objects sharing the buffer; changed atomically only

    void* data() { return this + 1; }
    bool isShared() const { return nRefs > 1; }
    void AddRef();
    // Gives the buffer back to its manager when the last reference goes.
    void Release();
};

// The empty buffer every manager embeds: a header and two zero 16-bit characters (an empty text
// in both widths). Its count starts at 2, so balanced references never free it.
struct CNilStringData : SStringData {
    CNilStringData() {
        pStringMgr = 0;
        nDataLength = 0;
        nAllocLength = 0;
        nRefs = 2;
        achNil[0] = 0;
        achNil[1] = 0;
    }
    // Called once, by the manager that embeds this buffer.
    void SetManager(IStringMgr* pMgr);

    unsigned short achNil[2];
};

// Where string buffers come from. Allocate and Reallocate give capacities of the form 8k - 1 and
// return null when memory is exhausted.
struct IStringMgr {
    virtual ~IStringMgr() {}
    virtual SStringData* Allocate(int nChars, int nCharSize) = 0;
    virtual void Free(SStringData* pData) = 0;
    // The block may move; on failure the result is null and the old block stays intact.
    virtual SStringData* Reallocate(SStringData* pData, int nChars, int nCharSize) = 0;
    // The empty buffer, with one more reference for the caller.
    virtual SStringData* GetNilData() = 0;
    // The manager that copies of a string of this manager are allocated from.
    virtual IStringMgr* Clone() = 0;
};

namespace detail {

// A manager on a private heap of the platform. Destroying it destroys the heap and with it every
// buffer still allocated; no string may outlive its manager. When the heap cannot be created,
// every request fails (and strings stay empty).
class CStringMgr : public IStringMgr {
public:
    CStringMgr();
    ~CStringMgr() override;
    CStringMgr(const CStringMgr&) = delete;
    CStringMgr& operator=(const CStringMgr&) = delete;

    SStringData* Allocate(int nChars, int nCharSize) override;
    void Free(SStringData* pData) override;
    SStringData* Reallocate(SStringData* pData, int nChars, int nCharSize) override;
    SStringData* GetNilData() override;
    IStringMgr* Clone() override;

private:
    CNilStringData m_nil;
    HANDLE m_hHeap;
};

// The process-wide manager: null until constructStringMgr has run and after destroyStringMgr.
// Inline, since every copy of a string compares its manager with it.
extern CStringMgr* g_pStringMgr;
inline CStringMgr* getStringMgr() { return g_pStringMgr; }
// Run first and last by the runtime start-up (core::crt): the manager lives in static storage
// and is neither constructed nor destroyed by the language's static initialisation.
void constructStringMgr();
void destroyStringMgr();

}  // namespace detail

// A count that cannot be right (nothing left to add to, or nothing to release) is reported and
// left as it is.
inline void SStringData::AddRef() {
    CORE_FUNCTION_NAME("core::SStringData::AddRef");
    const LONG nCount = nRefs;
    if (__builtin_expect(nCount <= 0, 0)) {
        CORE_ASSERT_TEXT(nCount > 0, "nRefs > 0");
        return;
    }
    InterlockedIncrement(&nRefs);
}

inline void SStringData::Release() {
    CORE_FUNCTION_NAME("core::SStringData::Release");
    const LONG nCount = nRefs;
    if (__builtin_expect(nCount == 0, 0)) {
        CORE_ASSERT_TEXT(nCount != 0, "nRefs != 0");
        return;
    }
    if (InterlockedDecrement(&nRefs) <= 0) pStringMgr->Free(this);
}

inline void CNilStringData::SetManager(IStringMgr* pMgr) {
    CORE_FUNCTION_NAME("core::CNilStringData::SetManager");
    CORE_ASSERT(pStringMgr == 0);
    pStringMgr = pMgr;
}

}  // namespace core

#pragma pop_macro("CORE_SOURCE_PATH")
