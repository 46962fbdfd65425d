// Text services on 16-bit characters with the unit's conventions.
//
// Formatted print: %s is a 16-bit text, %S and %hs an 8-bit text, %ls a 16-bit text, %c/%C a
// character (%hc 8-bit, %lc 16-bit), %d %i %u %o %x %X with the size prefixes I64, I32, h, l;
// %p prints a pointer in upper-case hexadecimal with as many digits as a pointer has; %e %E %f
// %g %G; %%; flags - + 0 space #; width and precision, also as *. A null text prints "(null)".
// %n writes nothing.
#pragma once

#include <stdarg.h>

#include "platform/types.h"

extern "C++" {
PLATFORM_API size_t wcslen(const WCHAR* text);
PLATFORM_API int wcscmp(const WCHAR* a, const WCHAR* b);       // ordinal, by code value
PLATFORM_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
PLATFORM_API const WCHAR* wcsstr(const WCHAR* text, const WCHAR* search);
PLATFORM_API const WCHAR* wcschr(const WCHAR* text, WCHAR ch);

// Counted print: writes at most count characters. Returns the number of characters written
// when the whole text and its terminating zero fit (the zero is written, not counted). A text of
// exactly count characters is written whole without a zero and count is returned (callers that
// size the buffer exactly add the zero themselves). A longer text: count characters are
// written, no terminating zero, and the result is negative.
PLATFORM_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
PLATFORM_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// Uncounted print: the caller guarantees the room. Returns the characters written.
PLATFORM_API int _swprintf(WCHAR* buffer, const WCHAR* format, ...);
PLATFORM_API int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
}

#define CP_ACP 0u
#define CP_UTF8 65001u

// Converts 16-bit text to 8-bit text; the host's default code page (CP_ACP) is UTF-8. With
// cchWide -1 the text up to and including its zero is converted. With cbMulti 0 returns the
// bytes needed. Returns 0 on failure (last error set). Zero characters become zero bytes.
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide,
                                     char* multi, int cbMulti, const char* defaultChar,
                                     BOOL* usedDefaultChar);
// The reverse, used by the host programs.
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multi,
                                     int cbMulti, LPWSTR wide, int cchWide);
