// The framework's reference-counted, copy-on-write strings and their managers. A string object is
// one pointer to its characters; the characters lie in a buffer that starts with a header
// (manager, length, capacity, reference count). Copies share the buffer, every write first makes
// the buffer the string's own and large enough. Buffers come from a string manager; the
// process-wide one, on a private heap of the platform, serves every string of the system.
//
// Nothing here throws: a violated precondition or exhausted memory is reported by CORE_ASSERT
// and the operation ends leaving the string as it was (see each operation).
#pragma once

#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/string/chtraitscrt.h"
#include "core/util/coreassert.h"
#include "core/util/wideliteral.h"
#include "platform/atomic.h"
#include "platform/types.h"

// Function names of the reports, as the unit's compiler spells the two instances.
#define CORE_STRING_SIMPLE_FUNCTION(method)                                     \
    CORE_FUNCTION_NAME(sizeof(T) == 1 ? "core::CSimpleStringT<char>::" method \
                                      : "core::CSimpleStringT<unsigned short>::" method)
#define CORE_STRING_FUNCTION(method)                                                          \
    CORE_FUNCTION_NAME(sizeof(T) == 1                                                         \
                           ? "core::detail::CStringT<char,class core::ChTraitsCRT<char> >::" method \
                           : "core::detail::CStringT<unsigned short,class "                   \
                             "core::ChTraitsCRT<unsigned short> >::" method)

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

inline bool IsValidAddress(const void* p) { return p != 0; }
inline bool IsValidString(const void* p, size_t nBytes, int) { return p != 0 || nBytes == 0; }

// The number of characters a formatted print of pszFormat with args is given room for. Walks its
// own copy of args; the 16-bit print conventions apply (%s 16-bit, %S 8-bit text).
int _doCalcNumberOfChars(const unsigned short* pszFormat, va_list args);
// The same estimate; also sets *pInside when a text argument starts within [pBegin, pEnd), so
// that a string can protect its own buffer while printing from it.
int _calcNumberOfCharsNoting(const unsigned short* pszFormat, va_list args, const void* pBegin,
                             const void* pEnd, bool* pInside);

}  // namespace detail

// Every copy and every destruction of a string runs one of these two: the count is read once
// for the check, and the failed check is out of the way of the common path.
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

// The string and its buffer management, for T = unsigned short and T = char. Lengths are counts
// of characters, never bytes. A string constructed without a manager has no buffer: it reads as
// empty, and its first write takes a buffer from the process-wide manager.
template <typename T>
class CSimpleStringT {
public:
    typedef T XCHAR;

    explicit CSimpleStringT(IStringMgr* pStringMgr) : m_pszData(0) {
        CORE_STRING_SIMPLE_FUNCTION("__ctor");
        CORE_ASSERT(pStringMgr != 0);
        if (pStringMgr == 0) {
            ThrowParameterInvalidException();
            return;
        }
        _attach(pStringMgr->GetNilData());
    }

    // Exactly nLength characters from pch, inner zeros included; always an own buffer (also for
    // nLength 0). Empty when pch is null with a non-zero length or when memory is exhausted.
    CSimpleStringT(const T* pch, int nLength, IStringMgr* pStringMgr) : m_pszData(0) {
        CORE_STRING_SIMPLE_FUNCTION("__ctor");
        CORE_ASSERT(pStringMgr != 0);
        if (pStringMgr == 0) {
            ThrowParameterInvalidException();
            return;
        }
        if (pch == 0 && nLength != 0) {
            CORE_ASSERT("E_INVALIDARG" && 0);
            _attach(pStringMgr->GetNilData());
            return;
        }
        SStringData* pData = pStringMgr->Allocate(nLength, sizeof(T));
        if (pData == 0) {
            ThrowMemoryException();
            _attach(pStringMgr->GetNilData());
            return;
        }
        _attach(pData);
        _setLength(nLength);
        _copyChars(m_pszData, pch, nLength);
    }

    CSimpleStringT(const CSimpleStringT& strSrc) : m_pszData(0) {
        if (strSrc.m_pszData != 0) _attach(_cloneData(strSrc._getData()));
    }

    ~CSimpleStringT() {
        if (m_pszData != 0) _getData()->Release();
    }

    CSimpleStringT& operator=(const CSimpleStringT& strSrc) {
        if (strSrc.m_pszData == 0) {
            empty();
            return *this;
        }
        SStringData* pSrcData = strSrc._getData();
        if (m_pszData == 0) {
            _attach(_cloneData(pSrcData));
            return *this;
        }
        SStringData* pOldData = _getData();
        if (pSrcData == pOldData) return *this;
        if (pSrcData->pStringMgr != pOldData->pStringMgr) {
            setString(strSrc.getString(), strSrc.getLength());
        } else {
            SStringData* pNewData = _cloneData(pSrcData);
            pOldData->Release();
            _attach(pNewData);
        }
        return *this;
    }

    int getLength() const { return m_pszData == 0 ? 0 : _getData()->nDataLength; }
    // The zero-terminated text; never null.
    const T* getString() const { return m_pszData == 0 ? _noText() : m_pszData; }
    bool isEmpty() const { return getLength() == 0; }

    // Makes the string empty; a string of length 0 keeps the buffer it has.
    void empty() {
        if (m_pszData == 0) return;
        SStringData* pOldData = _getData();
        if (pOldData->nDataLength == 0) return;
        IStringMgr* pStringMgr = pOldData->pStringMgr;
        pOldData->Release();
        _attach(pStringMgr->GetNilData());
    }

    // The text becomes nLength characters from pszSrc, which may lie inside the own text.
    void setString(const T* pszSrc, int nLength) {
        CORE_STRING_SIMPLE_FUNCTION("setString");
        if (nLength == 0) {
            empty();
            return;
        }
        if (nLength < 0) {
            CORE_ASSERT(nLength >= 0);
            return;
        }
        if (pszSrc == 0) {
            CORE_ASSERT(pszSrc != 0);
            return;
        }
        const int nOffset = _offsetInText(pszSrc);
        if (nOffset >= 0) {
            // A source inside the own text never reads past it.
            const int nAvailable = getLength() - nOffset;
            if (nLength > nAvailable) nLength = nAvailable;
            if (nLength == 0) {
                empty();
                return;
            }
        }
        T* pszBuffer = _prepareWrite(nLength);
        if (pszBuffer == 0) return;
        if (nOffset >= 0) {
            memmove(pszBuffer, pszBuffer + nOffset, static_cast<size_t>(nLength) * sizeof(T));
        } else {
            _copyChars(pszBuffer, pszSrc, nLength);
        }
        releaseBufferSetLength(nLength);
    }

    // Appends nLength characters from pszSrc, which may lie inside the own text (appending the
    // own text doubles it).
    void append(const T* pszSrc, int nLength) {
        if (nLength == 1) {
            _appendOneChar(pszSrc);
            return;
        }
        // The common case inline: an own buffer with room, and a source that does not touch it.
        // It does what the general path does then, without its checks; everything else is one
        // call, so that this part stays small enough to be inlined at every append. One unsigned
        // comparison tests both that the length is positive (0 and below wrap to the largest
        // numbers) and that it fits the room.
        //
        // The old length is taken as unsigned (it is never negative), so that as an index it
        // needs no sign extension. In a run of appends each one reads the length that the one
        // before has just stored. A plain load of the same width as that store gets the value
        // quickly; clang read it with a sign-extending load, and a run of one-character
        // appends then took two and a half times as long.
        if (m_pszData != 0 && pszSrc != 0) {
            SStringData* pData = _getData();
            const unsigned nOldLength = static_cast<unsigned>(pData->nDataLength);
            const int nAllocLength = pData->nAllocLength;
            const unsigned nRoom = static_cast<unsigned>(nAllocLength) - nOldLength;
            if (!pData->isShared() && static_cast<unsigned>(nLength) - 1u < nRoom &&
                _liesOutsideBuffer(pszSrc, nLength, nAllocLength)) {
                T* pszEnd = m_pszData + nOldLength;
                _copyCharsShort(pszEnd, pszSrc, nLength);
                pData->nDataLength = static_cast<int>(nOldLength) + nLength;
                pszEnd[nLength] = 0;
                return;
            }
        }
        _appendGeneral(pszSrc, nLength);
    }
    void append(const CSimpleStringT& strSrc) { append(strSrc.getString(), strSrc.getLength()); }

    // Room for nMinBufferLength characters and a zero; the length is unchanged. Null when the
    // room cannot be made (the string is then unchanged).
    T* getBuffer(int nMinBufferLength) { return _prepareWrite(nMinBufferLength); }
    // Room for nLength characters, and the length set to nLength. Null on failure.
    T* getBufferSetLength(int nLength) {
        if (_prepareWrite(nLength) == 0) return 0;
        _setLength(nLength);
        return m_pszData;
    }
    // Ends a write through getBuffer; -1 takes the text up to its first zero (at most the
    // capacity).
    void releaseBuffer(int nNewLength = -1) {
        if (m_pszData == 0) return;
        if (nNewLength == -1) {
            nNewLength = ChTraitsCRT<T>::stringLengthBounded(m_pszData, _getData()->nAllocLength);
        }
        _setLength(nNewLength);
    }
    void releaseBufferSetLength(int nNewLength) {
        CORE_STRING_SIMPLE_FUNCTION("releaseBufferSetLength");
        CORE_ASSERT(nNewLength >= 0);
        _setLength(nNewLength);
    }

    // The manager a string derived from this one is allocated from; null only when there is none
    // at all (no buffer and no process-wide manager).
    IStringMgr* getManager() const;

    // ---- Internal steps, shared with the derived string and the scoped buffer ----------------
    SStringData* _getData() const { return reinterpret_cast<SStringData*>(m_pszData) - 1; }

    void _setLength(int nLength) {
        CORE_STRING_SIMPLE_FUNCTION("_setLength");
        if (m_pszData == 0) return;
        CORE_ASSERT(nLength >= 0);
        CORE_ASSERT(nLength <= _getData()->nAllocLength);
        if (nLength < 0 || nLength > _getData()->nAllocLength) {
            CORE_ASSERT("new length out of space :-)" && 0);
            return;
        }
        _getData()->nDataLength = nLength;
        m_pszData[nLength] = 0;
    }

    // Makes the buffer unshared with room for nLength characters and a zero and returns it; null
    // when memory is exhausted, and then the string keeps its text and buffer.
    T* _prepareWrite(int nLength) {
        if (m_pszData != 0) {
            SStringData* pData = _getData();
            if (!pData->isShared() && nLength <= pData->nAllocLength) return m_pszData;
        }
        return _prepareWrite2(nLength);
    }

    // A new unshared buffer for at least nLength characters holding the text. False when memory
    // is exhausted; the string is then unchanged.
    bool _fork(int nLength) {
        SStringData* pOldData = _getData();
        const int nOldLength = pOldData->nDataLength;
        if (nLength < nOldLength) nLength = nOldLength;
        IStringMgr* pNewStringMgr = pOldData->pStringMgr->Clone();
        SStringData* pNewData =
            pNewStringMgr == 0 ? 0 : pNewStringMgr->Allocate(nLength, sizeof(T));
        if (pNewData == 0) {
            ThrowMemoryException();
            return false;
        }
        memcpy(pNewData->data(), pOldData->data(), (static_cast<size_t>(nOldLength) + 1) * sizeof(T));
        pNewData->nDataLength = nOldLength;
        pOldData->Release();
        _attach(pNewData);
        return true;
    }

    // Resizes the unshared buffer to a capacity of at least nLength. False on failure; the old
    // buffer is then kept unchanged.
    bool _reallocate(int nLength) {
        CORE_STRING_SIMPLE_FUNCTION("_reallocate");
        SStringData* pOldData = _getData();
        CORE_ASSERT(pOldData->nAllocLength < nLength);
        if (pOldData->nAllocLength >= nLength || nLength <= 0) {
            ThrowMemoryException();
            return false;
        }
        return _resizeBuffer(nLength);
    }

    // The resize itself, for a capacity above the current one: the manager's Reallocate.
    bool _resizeBuffer(int nLength) {
        SStringData* pOldData = _getData();
        SStringData* pNewData = pOldData->pStringMgr->Reallocate(pOldData, nLength, sizeof(T));
        if (pNewData == 0) {
            ThrowMemoryException();
            return false;
        }
        _attach(pNewData);
        return true;
    }

    // The buffer a copy of a string with pData uses: shared when the copy's manager is the
    // source's own, otherwise a fresh copy (the copy's empty buffer when memory is exhausted).
    static SStringData* _cloneData(SStringData* pData) {
        // The process-wide manager clones to itself, so the copy of one of its strings shares
        // the buffer without asking it: the common case, inline in every copy.
        if (pData->pStringMgr == detail::getStringMgr() && pData->pStringMgr != 0) {
            pData->AddRef();
            return pData;
        }
        return _cloneDataByManager(pData);
    }

    // _cloneData for a buffer of any other manager, which is asked where the copy goes.
    __attribute__((noinline)) static SStringData* _cloneDataByManager(SStringData* pData) {
        IStringMgr* pNewStringMgr = pData->pStringMgr->Clone();
        if (pNewStringMgr == pData->pStringMgr) {
            pData->AddRef();
            return pData;
        }
        if (pNewStringMgr == 0) {
            ThrowMemoryException();
            pData->AddRef();
            return pData;
        }
        SStringData* pNewData = pNewStringMgr->Allocate(pData->nDataLength, sizeof(T));
        if (pNewData == 0) {
            ThrowMemoryException();
            return pNewStringMgr->GetNilData();
        }
        pNewData->nDataLength = pData->nDataLength;
        memcpy(pNewData->data(), pData->data(),
               (static_cast<size_t>(pData->nDataLength) + 1) * sizeof(T));
        return pNewData;
    }

    // target becomes the two runs one after the other; neither run may lie in target's buffer.
    static void _concatenate(CSimpleStringT& strResult, const T* psz1, int nLength1,
                             const T* psz2, int nLength2) {
        if (nLength1 < 0) nLength1 = 0;
        if (nLength2 < 0) nLength2 = 0;
        if (nLength2 > INT_MAX - nLength1) {
            ThrowMemoryException();
            return;
        }
        const int nNewLength = nLength1 + nLength2;
        T* pszBuffer = strResult._prepareWrite(nNewLength);
        if (pszBuffer == 0) return;
        _copyChars(pszBuffer, psz1, nLength1);
        _copyChars(pszBuffer + nLength1, psz2, nLength2);
        strResult.releaseBufferSetLength(nNewLength);
    }

    static void ThrowMemoryException() {
        CORE_STRING_SIMPLE_FUNCTION("ThrowMemoryException");
        CORE_ASSERT("no more memory" && 0);
    }
    static void ThrowParameterInvalidException() {
        CORE_STRING_SIMPLE_FUNCTION("ThrowParameterInvalidException");
        CORE_ASSERT("invalid parameter - srtingMgr is not initialized??" && 0);
    }

protected:
    void _attach(SStringData* pData) { m_pszData = static_cast<T*>(pData->data()); }

    // Index of pch in the own text when it points into the text or at its zero, else -1.
    int _offsetInText(const T* pch) const {
        if (m_pszData == 0) return -1;
        const uintptr_t nBytes =
            reinterpret_cast<uintptr_t>(pch) - reinterpret_cast<uintptr_t>(m_pszData);
        if (nBytes > static_cast<uintptr_t>(getLength()) * sizeof(T)) return -1;
        return static_cast<int>(nBytes / sizeof(T));
    }
    // Whether the nLength characters from pch lie wholly before or wholly after the own buffer
    // of capacity nAllocLength (its zero included).
    bool _liesOutsideBuffer(const T* pch, int nLength, int nAllocLength) const {
        return pch + nLength <= m_pszData || pch > m_pszData + nAllocLength;
    }
    // Whether p points anywhere into the own buffer (text, zero or spare room).
    bool _liesInBuffer(const void* p) const {
        if (m_pszData == 0 || p == 0) return false;
        const uintptr_t nBytes =
            reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_pszData);
        return nBytes <= static_cast<uintptr_t>(_getData()->nAllocLength) * sizeof(T);
    }

    static void _copyChars(T* pszDest, const T* pszSrc, int nLength) {
        if (nLength > 0) memcpy(pszDest, pszSrc, static_cast<size_t>(nLength) * sizeof(T));
    }
    // The same for the few characters a typical append brings, where a call into the C library
    // costs more than the copy: two fixed-size moves that may overlap cover up to 32 bytes. The
    // moves are typed as runs of T, not as bytes, so that the compiler knows they change no
    // header field and no string object (and need not read them again). The runs must not
    // overlap.
    //
    // Where the source is a short literal, g++ looks into the branches for longer runs that its
    // length never takes and warns of reads beyond the literal; those branches are not taken.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    static void _copyCharsShort(T* pszDest, const T* pszSrc, int nLength) {
        if (nLength == 1) {  // one character: the most frequent append of all
            *pszDest = *pszSrc;
            return;
        }
        const size_t nBytes = static_cast<size_t>(nLength) * sizeof(T);
        if (nBytes > 32) {
            memcpy(pszDest, pszSrc, nBytes);
        } else if (nBytes >= 16) {
            _moveRunPair<16>(pszDest, pszSrc, nLength);
        } else if (nBytes >= 8) {
            _moveRunPair<8>(pszDest, pszSrc, nLength);
        } else if (nBytes >= 4) {
            _moveRunPair<4>(pszDest, pszSrc, nLength);
        } else if (sizeof(T) == 1 && nBytes >= 2) {
            _moveRunPair<2>(pszDest, pszSrc, nLength);
        }
    }

    // The first and the last nBytes of a run of nLength characters (nBytes up to twice their
    // size), each as one load and one store of a run of T.
    template <int nBytes>
    static void _moveRunPair(T* pszDest, const T* pszSrc, int nLength) {
        typedef T Run __attribute__((vector_size(nBytes), aligned(sizeof(T))));
        const int nRunChars = nBytes / static_cast<int>(sizeof(T));
        const Run first = *reinterpret_cast<const Run*>(pszSrc);
        const Run last = *reinterpret_cast<const Run*>(pszSrc + nLength - nRunChars);
        *reinterpret_cast<Run*>(pszDest) = first;
        *reinterpret_cast<Run*>(pszDest + nLength - nRunChars) = last;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    T* m_pszData;

private:
    static const T* _noText() {
        static const T chNil = 0;
        return &chNil;
    }

    // append of one character, the most frequent append of all, in fewer steps than a run of any
    // length needs. A single character cannot overlap the place it goes to, the own zero, so a
    // source anywhere else, the own text included, is copied as it is; a source at the own zero
    // appends nothing and is left to the general path. This saves the overlap test of a run and
    // the choice of a way to copy it: a loop of one-character appends takes about two thirds of
    // the instructions it took on the path of any length.
    void _appendOneChar(const T* pszSrc) {
        if (m_pszData != 0 && pszSrc != 0) {
            SStringData* pData = _getData();
            const unsigned nOldLength = static_cast<unsigned>(pData->nDataLength);
            T* pszEnd = m_pszData + nOldLength;
            if (!pData->isShared() && nOldLength < static_cast<unsigned>(pData->nAllocLength) &&
                pszSrc != pszEnd) {
                *pszEnd = *pszSrc;
                pData->nDataLength = static_cast<int>(nOldLength) + 1;
                pszEnd[1] = 0;
                return;
            }
        }
        _appendGeneral(pszSrc, 1);
    }

    // append for every case the inline part leaves. First the growth of repeated appends, the
    // most frequent of them: an own buffer too small for a source outside it. The steps are
    // those of _prepareWrite, and what follows a resize is what the checked path does then. It
    // is kept apart from the checked path so that it saves and restores few registers.
    __attribute__((noinline)) void _appendGeneral(const T* pszSrc, int nLength) {
        if (m_pszData != 0 && nLength > 0 && pszSrc != 0) {
            SStringData* pData = _getData();
            const int nOldLength = pData->nDataLength;
            const int nAllocLength = pData->nAllocLength;
            if (!pData->isShared() && nLength <= INT_MAX - nOldLength &&
                _liesOutsideBuffer(pszSrc, nLength, nAllocLength)) {
                const int nNewLength = nOldLength + nLength;
                // The growth is known to be a valid one: _reallocate's checks are not needed.
                if (nNewLength > nAllocLength &&
                    !_resizeBuffer(_grownCapacity(nAllocLength, nNewLength))) {
                    return;
                }
                _copyCharsShort(m_pszData + nOldLength, pszSrc, nLength);
                _getData()->nDataLength = nNewLength;
                m_pszData[nNewLength] = 0;
                return;
            }
        }
        _appendChecked(pszSrc, nLength);
    }

    // append with every check: a null or empty source, a source inside the own text, a shared
    // buffer, a length that does not fit.
    __attribute__((noinline)) void _appendChecked(const T* pszSrc, int nLength) {
        CORE_STRING_SIMPLE_FUNCTION("append");
        if (nLength < 0) {
            CORE_ASSERT(nLength >= 0);
            return;
        }
        if (nLength == 0) return;
        if (pszSrc == 0) {
            CORE_ASSERT(pszSrc != 0);
            return;
        }
        const int nOldLength = getLength();
        const int nOffset = _offsetInText(pszSrc);
        if (nOffset >= 0) {
            const int nAvailable = nOldLength - nOffset;
            if (nLength > nAvailable) nLength = nAvailable;
            if (nLength == 0) return;
        }
        if (nLength > INT_MAX - nOldLength) {
            ThrowMemoryException();
            return;
        }
        T* pszBuffer = _prepareWrite(nOldLength + nLength);
        if (pszBuffer == 0) return;
        if (nOffset >= 0) pszSrc = pszBuffer + nOffset;
        memmove(pszBuffer + nOldLength, pszSrc, static_cast<size_t>(nLength) * sizeof(T));
        releaseBufferSetLength(nOldLength + nLength);
    }

    T* _prepareWrite2(int nLength) {
        if (m_pszData == 0) {
            IStringMgr* pStringMgr = getManager();
            if (pStringMgr == 0) {
                ThrowMemoryException();
                return 0;
            }
            _attach(pStringMgr->GetNilData());
        }
        SStringData* pOldData = _getData();
        if (pOldData->nDataLength > nLength) nLength = pOldData->nDataLength;
        if (pOldData->isShared()) {
            if (!_fork(nLength)) return 0;
        } else if (pOldData->nAllocLength < nLength) {
            if (!_reallocate(_grownCapacity(pOldData->nAllocLength, nLength))) return 0;
        }
        return m_pszData;
    }

    // The capacity to ask for when a buffer of nAllocLength must hold nLength characters:
    // doubling up to 256 characters, then steps of 256, so that repeated appends resize few
    // times; nLength itself when that is more (or when a step would not fit the header).
    static int _grownCapacity(int nAllocLength, int nLength) {
        long long nNewLength = nAllocLength;
        if (nNewLength <= 256) {
            nNewLength *= 2;
        } else {
            nNewLength += 256;
        }
        if (nNewLength < nLength) nNewLength = nLength;
        if (nNewLength > INT_MAX - 8) nNewLength = nLength;
        return static_cast<int>(nNewLength);
    }
};

template <typename T>
inline IStringMgr* CSimpleStringT<T>::getManager() const {
    IStringMgr* pStringMgr = m_pszData == 0 ? 0 : _getData()->pStringMgr->Clone();
    if (pStringMgr == 0) {
        IStringMgr* pProcessMgr = detail::getStringMgr();
        if (pProcessMgr != 0) pStringMgr = pProcessMgr->Clone();
    }
    return pStringMgr;
}

// Flags of CStringBufferT (also reachable as members of the class).
enum CStringBufferFlags { LENGTH_FROM_TERMINATOR = 1, LENGTH_PRESET = 2 };

// Lends out a string's writable buffer for a platform call to fill; the string takes its new
// length when the object ends: the given minimum length, or with LENGTH_FROM_TERMINATOR the text
// up to its first zero. When no room could be made, the pointer is null and the string is left
// as it was.
template <typename T>
class CStringBufferT {
public:
    static constexpr DWORD LENGTH_FROM_TERMINATOR = 1;
    static constexpr DWORD LENGTH_PRESET = 2;

    CStringBufferT(CSimpleStringT<T>& str, int nMinLength, DWORD dwFlags = 0)
        : m_pString(&str),
          m_pszBuffer(0),
          m_nLength((dwFlags & LENGTH_FROM_TERMINATOR) != 0 ? -1 : nMinLength) {
        if ((dwFlags & LENGTH_PRESET) != 0) {
            m_pszBuffer = str.getBufferSetLength(nMinLength);
        } else {
            m_pszBuffer = str._prepareWrite(nMinLength);
        }
    }
    ~CStringBufferT() {
        if (m_pszBuffer != 0) m_pString->releaseBuffer(m_nLength);
    }
    CStringBufferT(const CStringBufferT&) = delete;
    CStringBufferT& operator=(const CStringBufferT&) = delete;

    T* getBuffer() const { return m_pszBuffer; }
    operator T*() const { return m_pszBuffer; }
    // Changes the length applied at the end (-1: up to the first zero).
    void setLength(int nLength) { m_nLength = nLength; }

private:
    CSimpleStringT<T>* m_pString;
    T* m_pszBuffer;
    int m_nLength;
};

namespace detail {

// The string of the system: CSimpleStringT with formatting and editing. Formats and texts are
// zero-terminated; formatting is offered by the 16-bit instance, the conversion from 16-bit text
// by the 8-bit one.
template <typename T, typename StringTraits>
class CStringT : public CSimpleStringT<T> {
    typedef CSimpleStringT<T> CThisSimpleString;

public:
    // An empty string on the process-wide manager.
    CStringT() : CThisSimpleString(getStringMgr()) {}
    explicit CStringT(IStringMgr* pStringMgr) : CThisSimpleString(pStringMgr) {}
    CStringT(const T* pch, int nLength, IStringMgr* pStringMgr)
        : CThisSimpleString(pch, nLength, pStringMgr) {}
    // The text up to its first zero, on the process-wide manager; null gives an empty string.
    CStringT(const T* psz) : CThisSimpleString(getStringMgr()) {
        this->setString(psz, StringTraits::stringLength(psz));
    }
    // The 8-bit string: exactly nLength 16-bit characters converted to the system's code page,
    // inner zeros becoming zero bytes; empty when the conversion fails. The 16-bit string:
    // exactly nLength characters, inner zeros included. Both on the process-wide manager.
    CStringT(const unsigned short* pch, int nLength) : CThisSimpleString(getStringMgr()) {
        if constexpr (sizeof(T) == sizeof(unsigned short)) {
            this->setString(pch, nLength);
        } else {
            _convert(pch, nLength);
        }
    }

    CStringT& operator=(const T* psz) {
        this->setString(psz, StringTraits::stringLength(psz));
        return *this;
    }
    CStringT& operator+=(const CStringT& str) {
        this->append(str);
        return *this;
    }
    CStringT& operator+=(const T* psz) {
        this->append(psz, StringTraits::stringLength(psz));
        return *this;
    }

    // The string becomes the formatted text. A text longer than the estimate is still printed
    // whole (the buffer grows and the print runs again).
    void format(const T* pszFormat, ...) {
        CORE_STRING_FUNCTION("format");
        CORE_ASSERT(detail::IsValidAddress( pszFormat ));
        va_list args;
        va_start(args, pszFormat);
        formatV(pszFormat, args);
        va_end(args);
    }
    void formatV(const T* pszFormat, va_list args) {
        CORE_STRING_FUNCTION("formatV");
        CORE_ASSERT(detail::IsValidAddress( pszFormat ));
        if (pszFormat == 0) {
            CORE_ASSERT("(E_INVALIDARG)" && 0);
            return;
        }
        _formatAt(0, pszFormat, args);
    }
    // Appends the formatted text; the characters before it stay as they were.
    void appendFormat(const T* pszFormat, ...) {
        CORE_STRING_FUNCTION("appendFormat");
        CORE_ASSERT(detail::IsValidAddress( pszFormat ));
        va_list args;
        va_start(args, pszFormat);
        appendFormatV(pszFormat, args);
        va_end(args);
    }
    void appendFormatV(const T* pszFormat, va_list args) {
        CORE_STRING_FUNCTION("appendFormatV");
        CORE_ASSERT(detail::IsValidAddress( pszFormat ));
        if (pszFormat == 0) return;
        _formatAt(this->getLength(), pszFormat, args);
    }

    // Replaces every occurrence of pszOld, left to right and not overlapping, by pszNew (null
    // deletes); inserted text is not searched again. Returns the number of replacements. Writes
    // nothing when there is no occurrence, so a shared buffer stays shared.
    int replaceAll(const T* pszOld, const T* pszNew) {
        CORE_STRING_FUNCTION("replaceAll");
        const int nSourceLen = StringTraits::stringLength(pszOld);
        if (nSourceLen == 0) return 0;
        const int nReplacementLen = StringTraits::stringLength(pszNew);

        // Counting pass. The text is a sequence of zero-terminated runs, and the text to find
        // holds no zero, so no occurrence spans two runs: searching the whole length at once
        // finds the occurrences of each run in turn.
        int nCount = 0;
        {
            const T* pszStart = this->getString();
            const T* pszEnd = pszStart + this->getLength();
            const T* pszTarget;
            while ((pszTarget = StringTraits::findInRange(pszStart, pszEnd, pszOld, nSourceLen)) !=
                   0) {
                ++nCount;
                pszStart = pszTarget + nSourceLen;
            }
        }
        if (nCount == 0) return 0;

        int nOldLength = this->getLength();
        const long long nNewLength64 =
            nOldLength + static_cast<long long>(nReplacementLen - nSourceLen) * nCount;
        if (nNewLength64 > INT_MAX) {
            CThisSimpleString::ThrowMemoryException();
            return 0;
        }
        const int nNewLength = static_cast<int>(nNewLength64);

        // Texts that lie in the own buffer must survive the resize and the moves: an extra
        // reference makes the write go to a fresh buffer and keeps this one as it is.
        SStringData* pHeldData = 0;
        if (this->_liesInBuffer(pszOld) || this->_liesInBuffer(pszNew)) {
            pHeldData = this->_getData();
            pHeldData->AddRef();
        }
        T* pszBuffer = this->_prepareWrite(nNewLength > nOldLength ? nNewLength : nOldLength);
        if (pszBuffer == 0) {
            if (pHeldData != 0) pHeldData->Release();
            return 0;
        }

        // Replacement pass, to the end of the text as it changes; the search goes on after the
        // inserted text.
        T* pszStart = pszBuffer;
        T* pszTarget;
        while ((pszTarget = const_cast<T*>(StringTraits::findInRange(
                    pszStart, pszBuffer + nOldLength, pszOld, nSourceLen))) != 0) {
            const int nBalance = nOldLength - static_cast<int>(pszTarget - pszBuffer) - nSourceLen;
            memmove(pszTarget + nReplacementLen, pszTarget + nSourceLen,
                    static_cast<size_t>(nBalance) * sizeof(T));
            CThisSimpleString::_copyChars(pszTarget, pszNew, nReplacementLen);
            pszStart = pszTarget + nReplacementLen;
            pszTarget[nReplacementLen + nBalance] = 0;
            nOldLength += nReplacementLen - nSourceLen;
        }
        if (pHeldData != 0) pHeldData->Release();
        CORE_ASSERT(pszBuffer[nNewLength] == 0);
        this->releaseBufferSetLength(nNewLength);
        return nCount;
    }

    // nCount characters from iFirst, clipped to the text; a copy sharing the buffer when that is
    // the whole text, an empty string when nothing is left.
    CStringT mid(int iFirst, int nCount) const {
        if (iFirst < 0) iFirst = 0;
        if (nCount < 0) nCount = 0;
        const int nLength = this->getLength();
        if (static_cast<long long>(iFirst) + nCount > nLength) nCount = nLength - iFirst;
        if (iFirst > nLength) nCount = 0;
        if (nCount == 0) return CStringT(getStringMgr());
        if (iFirst == 0 && nCount == nLength) return *this;
        return CStringT(this->getString() + iFirst, nCount, this->getManager());
    }

    // The first nCount characters; the whole string (shared) when nCount reaches its length.
    CStringT left(int nCount) const {
        if (nCount < 0) nCount = 0;
        if (nCount >= this->getLength()) return *this;
        return CStringT(this->getString(), nCount, this->getManager());
    }

    friend CStringT operator+(const CStringT& str1, const T* psz2) {
        CStringT strResult(str1.getManager());
        CThisSimpleString::_concatenate(strResult, str1.getString(), str1.getLength(), psz2,
                                        StringTraits::stringLength(psz2));
        return strResult;
    }
    friend CStringT operator+(const T* psz1, const CStringT& str2) {
        CStringT strResult(str2.getManager());
        CThisSimpleString::_concatenate(strResult, psz1, StringTraits::stringLength(psz1),
                                        str2.getString(), str2.getLength());
        return strResult;
    }
    friend CStringT operator+(const CStringT& str1, const CStringT& str2) {
        CStringT strResult(str1.getManager());
        CThisSimpleString::_concatenate(strResult, str1.getString(), str1.getLength(),
                                        str2.getString(), str2.getLength());
        return strResult;
    }

private:
    void _convert(const unsigned short* pch, int nLength) {
        typedef unsigned short YCHAR;
        CORE_STRING_FUNCTION("__ctor");
        CORE_ASSERT(nLength >= 0);
        if (nLength <= 0) return;
        CORE_ASSERT(detail::IsValidString( pch, nLength*sizeof( YCHAR ), 0 ));
        if (pch == 0) {
            CORE_ASSERT("(E_INVALIDARG)" && 0);
            return;
        }
        const int nDestLength = StringTraits::getBaseTypeLength(pch, nLength);
        if (nDestLength <= 0) return;
        T* pszBuffer = this->_prepareWrite(nDestLength);
        if (pszBuffer == 0) return;
        int nWritten = StringTraits::convertToBaseType(pszBuffer, nDestLength, pch, nLength);
        if (nWritten < 0 || nWritten > nDestLength) nWritten = 0;
        this->releaseBufferSetLength(nWritten);
    }

    // Prints at index nStart: estimate, make room once, print in place. Texts (format or
    // arguments) that lie in the own buffer are kept intact by an extra reference, which makes
    // the write go to a fresh buffer.
    void _formatAt(int nStart, const T* pszFormat, va_list args) {
        const void* pBegin = 0;
        const void* pEnd = 0;
        if (this->m_pszData != 0) {
            pBegin = this->m_pszData;
            pEnd = this->m_pszData + this->_getData()->nAllocLength + 1;
        }
        bool bInside = false;
        const int nEstimate = _calcNumberOfCharsNoting(pszFormat, args, pBegin, pEnd, &bInside);
        if (this->_liesInBuffer(pszFormat)) bInside = true;
        if (nEstimate > INT_MAX - nStart) {
            CThisSimpleString::ThrowMemoryException();
            return;
        }
        SStringData* pHeldData = 0;
        if (bInside) {
            pHeldData = this->_getData();
            pHeldData->AddRef();
        }
        _printAt(nStart, nEstimate, pszFormat, args);
        if (pHeldData != 0) pHeldData->Release();
    }

    // When the text turns out longer than the estimate, the buffer grows and the print runs
    // again, so that the result is never cut short. When no room can be made, the text ends at
    // nStart (what was there before the print).
    void _printAt(int nStart, int nEstimate, const T* pszFormat, va_list args) {
        T* pszBuffer = this->_prepareWrite(nStart + nEstimate);
        if (pszBuffer == 0) return;
        for (;;) {
            const int nRoom = this->_getData()->nAllocLength - nStart;
            va_list argsCopy;
            va_copy(argsCopy, args);
            const int nWritten = StringTraits::formatV(
                pszBuffer + nStart, static_cast<size_t>(nRoom) + 1, pszFormat, argsCopy);
            va_end(argsCopy);
            if (nWritten >= 0 && nWritten <= nRoom) {
                this->releaseBufferSetLength(nStart + nWritten);
                return;
            }
            const long long nWanted = nStart + 2LL * (nRoom < 32 ? 32 : nRoom);
            if (nWanted > INT_MAX - 8) {
                CThisSimpleString::ThrowMemoryException();
                break;
            }
            pszBuffer = this->_prepareWrite(static_cast<int>(nWanted));
            if (pszBuffer == 0) break;
        }
        this->releaseBufferSetLength(nStart);
    }
};

}  // namespace detail

typedef detail::CStringT<unsigned short, ChTraitsCRT<unsigned short> > CStringW;
typedef detail::CStringT<char, ChTraitsCRT<char> > CStringA;

static_assert(sizeof(CStringW) == sizeof(void*), "a string is one pointer");

// Strings of bounded length from texts of the message payloads.
namespace cstrinexfactory {

// Stores in length the characters before the first zero, counting no more than maxLength.
// Returns false (length 0) for a null pch.
bool StringCchLen(const unsigned short* pch, size_t maxLength, size_t& length);
// The text of pch up to its first zero, at most maxStringLength characters; empty for a null
// pch. A maxStringLength of 1000 or more is reported (and honoured).
CStringW createStringWithMaxLength(const unsigned short* pch, size_t maxStringLength);

}  // namespace cstrinexfactory

}  // namespace core

#undef CORE_STRING_SIMPLE_FUNCTION
#undef CORE_STRING_FUNCTION
