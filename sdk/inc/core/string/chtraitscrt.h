// Character traits of the framework's strings: the few text routines that differ between the
// 16-bit and the 8-bit string (length, search, counted print, conversion from 16-bit text).
// The string templates reach every width-dependent routine through these.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#include "platform/text.h"

namespace core {

template <typename T>
class ChTraitsCRT;

template <>
class ChTraitsCRT<unsigned short> {
public:
    typedef unsigned short XCHAR;

    // Characters before the first zero; 0 for a null text.
    static int stringLength(const XCHAR* psz) {
        return psz == 0 ? 0 : static_cast<int>(::wcslen(psz));
    }
    // Characters before the first zero, looking at no more than nMax of them.
    static int stringLengthBounded(const XCHAR* psz, int nMax) {
        int n = 0;
        while (n < nMax && psz[n] != 0) ++n;
        return n;
    }
    static const XCHAR* findString(const XCHAR* pszBlock, const XCHAR* pszMatch) {
        return ::wcsstr(pszBlock, pszMatch);
    }
    // Counted print: at most nCount characters including the terminating zero; negative when
    // the text does not fit.
    static int formatV(XCHAR* pszBuffer, size_t nCount, const XCHAR* pszFormat, va_list args) {
        return ::_vsnwprintf(pszBuffer, nCount, pszFormat, args);
    }
};

template <>
class ChTraitsCRT<char> {
public:
    typedef char XCHAR;
    typedef unsigned short YCHAR;

    static int stringLength(const XCHAR* psz) {
        return psz == 0 ? 0 : static_cast<int>(::strlen(psz));
    }
    static int stringLengthBounded(const XCHAR* psz, int nMax) {
        int n = 0;
        while (n < nMax && psz[n] != 0) ++n;
        return n;
    }
    static const XCHAR* findString(const XCHAR* pszBlock, const XCHAR* pszMatch) {
        return ::strstr(pszBlock, pszMatch);
    }
    // Bytes that exactly nLength 16-bit characters take in the system's code page (no
    // terminating zero); 0 when they cannot be converted.
    static int getBaseTypeLength(const YCHAR* pchSrc, int nLength) {
        return ::WideCharToMultiByte(CP_ACP, 0, pchSrc, nLength, 0, 0, 0, 0);
    }
    // Converts exactly nSrcLength characters into at most nDestLength bytes; returns the bytes
    // written, 0 on failure.
    static int convertToBaseType(XCHAR* pszDest, int nDestLength, const YCHAR* pchSrc,
                                 int nSrcLength) {
        return ::WideCharToMultiByte(CP_ACP, 0, pchSrc, nSrcLength, pszDest, nDestLength, 0, 0);
    }
};

}  // namespace core
