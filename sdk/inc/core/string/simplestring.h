// core::CSimpleStringT: the reference-counted, copy-on-write string and its buffer management,
// for 16-bit and 8-bit characters. A string object is one pointer to its characters, which lie in
// a buffer of a string manager right behind the buffer's header (stringdata.h). Copies share the
// buffer; every write first makes the buffer the string's own and large enough.
//
// Nothing here throws: a violated precondition or exhausted memory is reported by CORE_ASSERT
// and the operation ends leaving the string as it was (see each operation).
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/runtime/crt.h"
#include "core/string/chtraitscrt.h"
#include "core/string/stringdata.h"
#include "core/string/stringreports.h"
#include "core/util/coreassert.h"

// The reports of the string classes name cstringex.h, the header they are known by.
#pragma push_macro("CORE_SOURCE_PATH")
#undef CORE_SOURCE_PATH
#define CORE_SOURCE_PATH CORE_STRING_SOURCE_PATH

namespace core {

// The string and its buffer management, for T = unsigned short and T = char. Lengths are counts
// of characters, never bytes. A string constructed without a manager has no buffer: it reads as
// empty, and its first write takes a buffer from the process-wide manager.
template <typename T>
class CSimpleStringT {
public:
    typedef T XCHAR;

    explicit CSimpleStringT(IStringMgr* pStringMgr) : m_pszData(0) {
        CORE_STRING_SIMPLE_FUNCTION("__ctor");
        if (pStringMgr == 0) crt::detail::reportNoRuntime();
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
        if (pStringMgr == 0) crt::detail::reportNoRuntime();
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
        // Inline, the common case of a text built piece by piece: an own buffer with room, and a
        // source outside it. Everything else takes the general path.
        if (m_pszData != 0 && pszSrc != 0 && nLength > 0) {
            SStringData* pData = _getData();
            const int nOldLength = pData->nDataLength;
            const int nAllocLength = pData->nAllocLength;
            if (!pData->isShared() && nLength <= nAllocLength - nOldLength &&
                _liesOutsideBuffer(pszSrc, nLength, nAllocLength)) {
                T* pszEnd = m_pszData + nOldLength;
                // One character is stored as it is: a call to copy it would cost more than the
                // rest of the append.
                if (nLength == 1) {
                    *pszEnd = *pszSrc;
                } else {
                    memcpy(pszEnd, pszSrc, static_cast<size_t>(nLength) * sizeof(T));
                }
                pData->nDataLength = nOldLength + nLength;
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
        memcpy(pNewData->data(), pOldData->data(),
               (static_cast<size_t>(nOldLength) + 1) * sizeof(T));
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
        // The process-wide manager clones to itself: a copy of one of its strings shares the
        // buffer without asking it.
        if (pData->pStringMgr == detail::getStringMgr() && pData->pStringMgr != 0) {
            pData->AddRef();
            return pData;
        }
        return _cloneDataByManager(pData);
    }

    // _cloneData for a buffer of any other manager, which is asked where the copy goes.
    static SStringData* _cloneDataByManager(SStringData* pData) {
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
    static void _concatenate(CSimpleStringT& strResult, const T* psz1, int nLength1, const T* psz2,
                             int nLength2) {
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

    T* m_pszData;

private:
    static const T* _noText() {
        static const T chNil = 0;
        return &chNil;
    }

    // append for every case: a null or empty source, a source inside the own text, a shared or
    // too small buffer, a length that does not fit. Out of line, so that the inline part of
    // append stays small at every call.
    __attribute__((noinline)) void _appendGeneral(const T* pszSrc, int nLength) {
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
        // A source in the own text moves with the buffer.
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

}  // namespace core

#pragma pop_macro("CORE_SOURCE_PATH")
