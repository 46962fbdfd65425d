// Conversions between 16-bit text and the host's 8-bit code page, which is UTF-8 for CP_ACP as
// for CP_UTF8. A lone surrogate cannot be written in UTF-8 and becomes the default character.
#include <string.h>

#include "platform/text.h"
#include "utf.h"

namespace {

bool knownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide, char* multi,
                        int cbMulti, const char* defaultChar, BOOL* usedDefaultChar) {
    (void)flags;
    if (!knownCodePage(codePage) || wide == 0 || cchWide == 0 || cchWide < -1 || cbMulti < 0 ||
        (cbMulti > 0 && multi == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length =
        cchWide == -1 ? platform::detail::wideLength(wide) + 1 : static_cast<size_t>(cchWide);
    const char substitute = defaultChar != 0 ? *defaultChar : '?';
    if (usedDefaultChar != 0) *usedDefaultChar = FALSE;

    size_t needed = 0;
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        const unsigned cp = platform::detail::nextCodePoint(wide, length, &index, &lone);
        char bytes[4];
        size_t n;
        if (lone) {
            bytes[0] = substitute;
            n = 1;
            if (usedDefaultChar != 0) *usedDefaultChar = TRUE;
        } else {
            n = platform::detail::encodeUtf8(cp, bytes);
        }
        if (cbMulti > 0) {
            if (needed + n > static_cast<size_t>(cbMulti)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            memcpy(multi + needed, bytes, n);
        }
        needed += n;
        if (needed > 0x7FFFFFFFu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(needed);
}

// Mirrors WideCharToMultiByte, but counts 16-bit units: cchWide 0 measures without writing, and
// cbMulti -1 includes the terminator.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multi, int cbMulti, LPWSTR wide,
                        int cchWide) {
    (void)flags;
    if (!knownCodePage(codePage) || multi == 0 || cbMulti == 0 || cbMulti < -1 || cchWide < 0 ||
        (cchWide > 0 && wide == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = cbMulti == -1 ? strlen(multi) + 1 : static_cast<size_t>(cbMulti);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(multi);
    size_t needed = 0;
    size_t index = 0;
    while (index < length) {
        const unsigned cp = platform::detail::decodeUtf8(bytes, length, &index);
        WCHAR units[2];
        // A code point above 0xFFFF becomes a surrogate pair, so n is 2 and the room check below
        // refuses both halves together.
        const size_t n = platform::detail::encodeUtf16(cp, units);
        if (cchWide > 0) {
            if (needed + n > static_cast<size_t>(cchWide)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            for (size_t k = 0; k < n; ++k) wide[needed + k] = units[k];
        }
        needed += n;
        if (needed > 0x7FFFFFFFu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(needed);
}
