// Character traits of the framework's strings: the few text routines that differ between the
// 16-bit and the 8-bit string (length, search, counted print, conversion from 16-bit text).
// The string templates reach every width-dependent routine through these.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#include "platform/text.h"

namespace core {

namespace detail {

// The first position in [pBegin, pLimit) that holds the character ch, or null. The search runs
// on bytes with memchr, which the C library makes fast: for one byte of ch it finds each
// candidate and then checks the whole character that holds it.
template <typename XCHAR>
inline const XCHAR* findCharInRange(const XCHAR* pBegin, const XCHAR* pLimit, XCHAR ch) {
    if (pBegin >= pLimit) return 0;
    if (sizeof(XCHAR) == 1) {
        return static_cast<const XCHAR*>(
            ::memchr(pBegin, static_cast<unsigned char>(ch), static_cast<size_t>(pLimit - pBegin)));
    }
    const unsigned int value = static_cast<unsigned int>(ch);
    // The low byte, unless it is zero (then every basic Latin character would be a candidate).
    const unsigned char byte =
        static_cast<unsigned char>((value & 0xFFu) != 0 ? value : value >> 8);
    const unsigned char* pFrom = reinterpret_cast<const unsigned char*>(pBegin);
    const unsigned char* pEnd = reinterpret_cast<const unsigned char*>(pLimit);
    while (pFrom < pEnd) {
        const unsigned char* pHit = static_cast<const unsigned char*>(
            ::memchr(pFrom, byte, static_cast<size_t>(pEnd - pFrom)));
        if (pHit == 0) return 0;
        const XCHAR* pChar =
            pBegin + (pHit - reinterpret_cast<const unsigned char*>(pBegin)) / sizeof(XCHAR);
        if (*pChar == ch) return pChar;
        pFrom = reinterpret_cast<const unsigned char*>(pChar + 1);
    }
    return 0;
}

// The first occurrence of the nMatch characters at pszMatch that lies wholly in
// [pBegin, pEnd), or null. nMatch is at least 1.
template <typename XCHAR>
inline const XCHAR* findInRange(const XCHAR* pBegin, const XCHAR* pEnd, const XCHAR* pszMatch,
                                int nMatch) {
    if (pEnd - pBegin < nMatch) return 0;
    const XCHAR* pLastStart = pEnd - nMatch;
    const XCHAR* p = pBegin;
    while ((p = findCharInRange(p, pLastStart + 1, pszMatch[0])) != 0) {
        if (::memcmp(p + 1, pszMatch + 1, static_cast<size_t>(nMatch - 1) * sizeof(XCHAR)) == 0)
            return p;
        ++p;
    }
    return 0;
}

}  // namespace detail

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
    // The first occurrence of pszMatch in pszBlock, as the platform's wcsstr finds it; inline,
    // because replaceAll searches with it at every step. An empty pszMatch is found at once.
    static const XCHAR* findString(const XCHAR* pszBlock, const XCHAR* pszMatch) {
        const XCHAR first = pszMatch[0];
        if (first == 0) return pszBlock;
        for (; *pszBlock != 0; ++pszBlock) {
            if (*pszBlock != first) continue;
            const XCHAR* pszText = pszBlock + 1;
            const XCHAR* pszRest = pszMatch + 1;
            while (*pszRest != 0 && *pszText == *pszRest) {
                ++pszText;
                ++pszRest;
            }
            if (*pszRest == 0) return pszBlock;
            // The text ended inside the match: no later start has room for it either.
            if (*pszText == 0) return 0;
        }
        return 0;
    }
    // The first occurrence of the nMatch (at least 1) characters at pszMatch lying wholly in
    // [pBegin, pEnd); zero characters in the range are plain characters here.
    static const XCHAR* findInRange(const XCHAR* pBegin, const XCHAR* pEnd, const XCHAR* pszMatch,
                                    int nMatch) {
        return detail::findInRange(pBegin, pEnd, pszMatch, nMatch);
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
    static const XCHAR* findInRange(const XCHAR* pBegin, const XCHAR* pEnd, const XCHAR* pszMatch,
                                    int nMatch) {
        return detail::findInRange(pBegin, pEnd, pszMatch, nMatch);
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
