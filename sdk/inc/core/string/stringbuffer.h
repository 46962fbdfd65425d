// core::CStringBufferT: lends out a string's writable buffer for a platform call to fill.
#pragma once

#include "core/string/simplestring.h"
#include "platform/types.h"

namespace core {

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

}  // namespace core
