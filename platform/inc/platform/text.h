// Text services on 16-bit characters with the unit's conventions.
//
// Formatted print, as the 16-bit print family of the unit's C runtime writes it:
// - %s is a 16-bit text and %S an 8-bit one; h (and hh) select the 8-bit text or character, l and
//   w the 16-bit one: %hs %S %hS 8-bit, %s %ls %ws %lS %wS 16-bit; %c %lc %wc %lC %wC a 16-bit
//   character, %C %hc %hC an 8-bit one. A null text prints "(null)".
// - %d %i %u %o %x %X with the size prefixes h, hh, l, ll, I32, I64, I (a pointer's size), z, t,
//   j; l is 32 bits as on the unit. %p prints a pointer in upper-case hexadecimal with as many
//   digits as a pointer has. %n takes its pointer and writes nothing.
// - %e %E %f %F %g %G %a %A take a double; with L a long double, printed at the precision of a
//   double (the unit's long double). F and N before a conversion character are the family's
//   size prefixes and have no effect ("%Fs" is %s); F elsewhere is the conversion.
// - %%; flags - + 0 space #; width and precision, also as * (a negative width means the - flag,
//   a negative precision none). A character after % that is no conversion prints nothing and
//   takes no argument.
//
// The floating forms are the family's, not the C library's of the host:
// - exponents have at least three digits: "%e" of 1.5 is "1.500000e+000", "%g" of 1e-5 is
//   "1e-005", "%E" of 1e100 is "1.000000E+100";
// - a value exactly half-way rounds away from zero: "%.0f" of 0.5 is "1" and of 2.5 is "3",
//   "%.2f" of 0.125 is "0.13", "%.0f" of -0.5 is "-1"; other values round to the nearest, from
//   their exact decimal expansion ("%.20f" of 0.1 is "0.10000000000000000555");
// - %a without a precision shows all 13 hexadecimal digits of the fraction, so it is exact:
//   "%a" of 1.5 is "0x1.8000000000000p+0", of 0 "0x0.0000000000000p+0", a subnormal value keeps
//   the leading 0 and the exponent -1022; with a precision it rounds like the others ("%.1a" of
//   1.96875 is "0x2.0p+0");
// - infinity and NaN print as 1 followed by "#INF", "#QNAN" (a NaN without its sign bit) or
//   "#IND" (with it) and zeros, as if those characters were digits: "%f" of infinity is
//   "1.#INF00", of -infinity "-1.#INF00", of a NaN "1.#QNAN0" or "-1.#IND00"; "%e" of infinity
//   "1.#INF00e+000", "%g" "1.#INF", "%a" "0x1.#INF000000000p+0". A precision cuts them and rounds
//   the last character kept up by one when the next is '5' or above: "%.0f" of infinity is "1",
//   "%.1f" "1.$", "%.2f" "1.#J", "%.3f" "1.#IO", "%.3f" of a NaN "1.#QO". The 0 flag pads them
//   with zeros after the sign ("%012f" is "00001.#INF00"), the # flag keeps a point after a
//   precision of 0 ("%#.0f" is "1."), and the width pads the complete text ("%-12f" is
//   "1.#INF00    ").
//
// Deliberate choices of this platform where the family's runtime would differ: 8-bit texts and
// code page 0 (CP_ACP) are UTF-8, both in the print and in the conversions; a lone surrogate
// converts to '?' (or the default character given); an 8-bit character above 0x7F, no UTF-8
// character by itself, prints as U+FFFD; %hhd and the other hh conversions follow C99 and take
// a char; %F is C99's upper-case f.
#pragma once

#include <stdarg.h>

#include "platform/types.h"

extern "C++" {
PLATFORM_API size_t wcslen(const WCHAR* text);
PLATFORM_API int wcscmp(const WCHAR* a, const WCHAR* b);  // ordinal, by code value
PLATFORM_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
PLATFORM_API const WCHAR* wcsstr(const WCHAR* text, const WCHAR* search);
PLATFORM_API const WCHAR* wcschr(const WCHAR* text, WCHAR ch);

// Counted print: writes at most count characters. Returns the number of characters written
// when the whole text and its terminating zero fit (the zero is written, not counted). A text of
// exactly count characters is written whole without a zero and count is returned (callers that
// size the buffer exactly add the zero themselves). A longer text: count characters are
// written, no terminating zero, and the result is -1 (also for a count of 0 and a text that is
// not empty).
PLATFORM_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
PLATFORM_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// Uncounted print: the caller guarantees the room. Returns the characters written.
PLATFORM_API int _swprintf(WCHAR* buffer, const WCHAR* format, ...);
PLATFORM_API int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
}

#define CP_ACP 0u
#define CP_UTF8 65001u

// Converts 16-bit text to 8-bit text; the host's default code page (CP_ACP) is UTF-8, and a lone
// surrogate becomes the default character ('?' when none is given). With
// cchWide -1 the text up to and including its zero is converted. With cbMulti 0 returns the
// bytes needed. Returns 0 on failure (last error set). Zero characters become zero bytes.
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide,
                                     char* multi, int cbMulti, const char* defaultChar,
                                     BOOL* usedDefaultChar);
// The reverse, used by the host programs.
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multi, int cbMulti,
                                     LPWSTR wide, int cchWide);
