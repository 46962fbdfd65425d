// core::detail::CStringT, the string of the system: CSimpleStringT with formatting, replacement,
// substrings and the conversion of 16-bit text to the 8-bit string; and its two instances,
// core::CStringW and core::CStringA.
#pragma once

#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#include "core/string/chtraitscrt.h"
#include "core/string/simplestring.h"
#include "core/string/stringdata.h"
#include "core/string/stringreports.h"
#include "core/util/coreassert.h"

// The reports of the string classes name cstringex.h, the header they are known by.
#pragma push_macro("CORE_SOURCE_PATH")
#undef CORE_SOURCE_PATH
#define CORE_SOURCE_PATH CORE_STRING_SOURCE_PATH

namespace core {

namespace detail {

inline bool IsValidAddress(const void* p) { return p != 0; }
inline bool IsValidString(const void* p, size_t nBytes, int) { return p != 0 || nBytes == 0; }

// The number of characters a formatted print of pszFormat with args is given room for, never
// fewer than the platform's print writes. Walks its own copy of args, taking the arguments the
// print takes for every size prefix and conversion it knows; the 16-bit print conventions apply
// (%s 16-bit, %S 8-bit text). A character after % that is no conversion is reported and takes
// no argument, as in the print.
int _doCalcNumberOfChars(const unsigned short* pszFormat, va_list args);
// The same estimate; also sets *pInside when a text argument starts within [pBegin, pEnd), so
// that a string can protect its own buffer while printing from it.
int _calcNumberOfCharsNoting(const unsigned short* pszFormat, va_list args, const void* pBegin,
                             const void* pEnd, bool* pInside);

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

    // The estimate covers what the platform's print writes; should a print still outgrow it, the
    // buffer grows and the print runs again, so that the result is never cut short. When no room
    // can be made, the text ends at nStart (what was there before the print).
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

}  // namespace core

#pragma pop_macro("CORE_SOURCE_PATH")
