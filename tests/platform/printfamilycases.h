// Format cases of the 16-bit print family with the text the family writes for each: integers with
// every size prefix, texts and characters, floating values, infinity and NaN, and texts around
// the counts the counted-print tests use. The print's tests compare the platform's print with
// them, the string's tests its estimate and format; the same table also builds for Windows, where
// scripts/printfamily-wine.sh checks it against an independent runtime of the family. So the
// header needs nothing but the C++ library: Char is the runtime's 16-bit character, LongDouble
// what its L prefix takes (the unit's long double is a double).
//
// The platform's own choices are not the family's and are tested with the print instead: 8-bit
// texts beyond ASCII (UTF-8), hh on an integer (C99's char) and the conversion F (C99's f).
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace printfamily {

template <typename Char>
using Print = int (*)(Char* buffer, size_t count, const Char* format, ...);

// One case's call: print (the counted print, or a stand-in with its signature) with the buffer,
// count and format given and the case's own arguments.
template <typename Char>
using Call = int (*)(Print<Char> print, Char* buffer, size_t count, const Char* format);

template <typename Char>
struct Case {
    const char* group;
    const char16_t* format;
    const char16_t* expected;
    Call<Char> call;
};

inline double negativeNaN() { return copysign(static_cast<double>(NAN), -1.0); }
inline double positiveNaN() { return copysign(static_cast<double>(NAN), 1.0); }

#define PRINTFAMILY_CASE(group, format, expected, ...)                                             \
    Case<Char> {                                                                                   \
        group, u"" format, u"" expected, [](Print<Char> print, Char* b, size_t n, const Char* f) { \
            return print(b, n, f, __VA_ARGS__);                                                    \
        }                                                                                          \
    }
#define PRINTFAMILY_WIDE(text) reinterpret_cast<const Char*>(u"" text)

template <typename Char, typename LongDouble>
std::vector<Case<Char>> cases() {
    const char* const integers = "integers";
    const char* const texts = "texts and characters";
    const char* const floating = "floating values";
    const char* const special = "special values";
    const char* const counts = "counts";
    return {
        // Integers: every size prefix, the conversions, flags, width and precision.
        PRINTFAMILY_CASE(integers, "%d|%i|%u", "-42|-42|4294967254", -42, -42, -42),
        PRINTFAMILY_CASE(integers, "%o|%x|%X", "52|2a|2A", 42, 42, 42),
        PRINTFAMILY_CASE(integers, "%d|%d", "-2147483648|2147483647", INT32_MIN, INT32_MAX),
        PRINTFAMILY_CASE(integers, "%hd|%hu|%hx", "-1|65535|ffff", 0xFFFF, 0xFFFF, 0x1FFFF),
        PRINTFAMILY_CASE(integers, "%ld|%lu|%lx", "-1|4294967295|ffffffff", -1, -1, -1),
        PRINTFAMILY_CASE(integers, "%lld|%llu", "-9223372036854775808|18446744073709551615",
                         static_cast<long long>(INT64_MIN), UINT64_MAX),
        PRINTFAMILY_CASE(integers, "%llx|%llX|%llo",
                         "123456789abcdef0|FEDCBA9876543210|1777777777777777777777",
                         0x123456789ABCDEF0ull, 0xFEDCBA9876543210ull, UINT64_MAX),
        PRINTFAMILY_CASE(integers, "%I64d|%I64x", "-1|abc", static_cast<long long>(-1), 0xABCull),
        PRINTFAMILY_CASE(integers, "%I32d|%I32x", "-7|fffffff9", -7, -7),
        PRINTFAMILY_CASE(integers, "%Id|%Iu", "-5|4096", static_cast<intptr_t>(-5),
                         static_cast<size_t>(4096)),
        PRINTFAMILY_CASE(integers, "%zd|%zu|%zx", "-5|4096|1000", static_cast<intptr_t>(-5),
                         static_cast<size_t>(4096), static_cast<size_t>(4096)),
        PRINTFAMILY_CASE(integers, "%td|%tx", "-100|64", static_cast<ptrdiff_t>(-100),
                         static_cast<ptrdiff_t>(100)),
        PRINTFAMILY_CASE(integers, "%jd|%ju", "-9000000000|9000000000",
                         static_cast<long long>(-9000000000LL), 9000000000ull),
        PRINTFAMILY_CASE(integers, "%+d|% d|%+d|% d", "+5| 5|-5|-5", 5, 5, -5, -5),
        PRINTFAMILY_CASE(integers, "%05d|%-5d|%5d|", "-0042|42   |   42|", -42, 42, 42),
        PRINTFAMILY_CASE(integers, "%.5d|%8.3d|%.0d|", "00042|     007||", 42, 7, 0),
        PRINTFAMILY_CASE(integers, "%08.3d|%-08d|", "     007|7       |", 7, 7),
        PRINTFAMILY_CASE(integers, "%#x|%#X|%#o|%#x|%#o", "0xff|0XFF|010|0|0", 255, 255, 8, 0, 0),
        PRINTFAMILY_CASE(integers, "%#10x|%#010x|%-#10x|", "      0xff|0x000000ff|0xff      |", 255,
                         255, 255),
        PRINTFAMILY_CASE(integers, "%*d|%-*d|%*d|", "    42|42    |7   |", 6, 42, 6, 42, -4, 7),
        PRINTFAMILY_CASE(integers, "%.*d|%.*d|", "0007|7|", 4, 7, -1, 7),
        PRINTFAMILY_CASE(integers, "%+.30d", "+000000000000000000000000000005", 5),
        PRINTFAMILY_CASE(integers, "MSG %d.%d %d", "MSG 1.2 3", 1, 2, 3),
        PRINTFAMILY_CASE(integers, ">TID=%#8X|TC =%10d|", ">TID=  0X1A2B|TC =    123456|", 0x1A2B,
                         123456),

        // Texts and characters: s is 16-bit and S 8-bit; h selects 8-bit, l and w 16-bit.
        PRINTFAMILY_CASE(texts, "%s|%ls|%ws", "wide|wide|wide", PRINTFAMILY_WIDE("wide"),
                         PRINTFAMILY_WIDE("wide"), PRINTFAMILY_WIDE("wide")),
        PRINTFAMILY_CASE(texts, "%S|%hs|%hS", "narrow|narrow|narrow", "narrow", "narrow", "narrow"),
        PRINTFAMILY_CASE(texts, "%lS|%wS", "wide|wide", PRINTFAMILY_WIDE("wide"),
                         PRINTFAMILY_WIDE("wide")),
        PRINTFAMILY_CASE(texts, "%s|%S|%hs", "(null)|(null)|(null)", static_cast<const Char*>(0),
                         static_cast<const char*>(0), static_cast<const char*>(0)),
        PRINTFAMILY_CASE(texts, "%.3s|%8s|", "(nu|  (null)|", static_cast<const Char*>(0),
                         static_cast<const Char*>(0)),
        PRINTFAMILY_CASE(texts, "[%-10.10s]|%-16.16s|", "[MAIN-THR  ]|ORVOLOG         |",
                         PRINTFAMILY_WIDE("MAIN-THR"), PRINTFAMILY_WIDE("ORVOLOG")),
        PRINTFAMILY_CASE(texts, "%5s|%-5s|%.2s|%5.1S|", "   ab|ab   |ab|    n|",
                         PRINTFAMILY_WIDE("ab"), PRINTFAMILY_WIDE("ab"), PRINTFAMILY_WIDE("abcdef"),
                         "narrow"),
        PRINTFAMILY_CASE(texts, "%.*s|%*.*s|%.*s|", "abc|   ab|abcdef|", 3,
                         PRINTFAMILY_WIDE("abcdef"), 5, 2, PRINTFAMILY_WIDE("abcdef"), -1,
                         PRINTFAMILY_WIDE("abcdef")),
        PRINTFAMILY_CASE(texts, "%s|", "|", PRINTFAMILY_WIDE("")),
        PRINTFAMILY_CASE(texts, "%c|%lc|%wc", "A|\u263a|\u263a", 'A', 0x263A, 0x263A),
        PRINTFAMILY_CASE(texts, "%C|%hc|%hC", "b|c|d", 'b', 'c', 'd'),
        PRINTFAMILY_CASE(texts, "%lC|%wC", "\u00e9|\u4e2d", 0xE9, 0x4E2D),
        PRINTFAMILY_CASE(texts, "%3c|%-3c|", "  x|x  |", 'x', 'x'),
        PRINTFAMILY_CASE(texts, "%s%s ", "MAIN-THR ", PRINTFAMILY_WIDE("MAIN-THR"),
                         PRINTFAMILY_WIDE("")),
        PRINTFAMILY_CASE(texts, "100%%|%%d", "100%|%d", 0),

        // Floating values: at least three exponent digits, ties away from zero, exact digits.
        PRINTFAMILY_CASE(floating, "%e|%E", "1.500000e+000|1.500000E+000", 1.5, 1.5),
        PRINTFAMILY_CASE(floating, "%e|%E", "1.234568e+004|1.000000E-300", 12345.678, 1e-300),
        PRINTFAMILY_CASE(floating, "%e|%.3e", "0.000000e+000|1.000e-310", 0.0, 1e-310),
        PRINTFAMILY_CASE(floating, "%.0e|%#.0e|%.2e|%.2e", "3e+000|3.e+000|9.99e+000|1.00e+001",
                         2.5, 2.5, 9.995, 9.9951),
        PRINTFAMILY_CASE(floating, "%f|%f", "3.141590|-0.000000", 3.14159, -0.0),
        PRINTFAMILY_CASE(floating, "%10.3f|%-8.2f|%+.1f|%08.2f",
                         "     1.500|2.50    |+2.5|00002.50", 1.5, 2.5, 2.5, 2.5),
        PRINTFAMILY_CASE(floating, "%*.*f", "1.500000000", 10, 9, 1.5),
        PRINTFAMILY_CASE(floating, "%.0f|%.0f|%.0f|%.0f|%.0f", "1|2|3|-1|-3", 0.5, 1.5, 2.5, -0.5,
                         -2.5),
        PRINTFAMILY_CASE(floating, "%.1f|%.2f|%.3f|%.1f", "0.3|0.13|281474976710656.063|0.1", 0.25,
                         0.125, 281474976710656.0625, 0.05),
        PRINTFAMILY_CASE(floating, "%.0f|%#.0f|%5.1f|", "0|1.| 10.0|", 0.49999999999999994, 1.0,
                         9.96),
        PRINTFAMILY_CASE(floating, "%.20f", "0.10000000000000000555", 0.1),
        PRINTFAMILY_CASE(floating, "%.0f", "10000000000000000000000", 1e22),
        PRINTFAMILY_CASE(floating, "%.30e", "3.333333333333333148296162562474e-001", 1.0 / 3),
        PRINTFAMILY_CASE(floating, "%g|%g|%g|%g", "1e-005|1e+020|1.23457e+008|100000", 1e-5, 1e20,
                         123456789.0, 100000.0),
        PRINTFAMILY_CASE(floating, "%g|%G|%g|%g", "0.0001|1E-010|1e+006|-0", 0.0001, 1e-10,
                         999999.5, -0.0),
        PRINTFAMILY_CASE(floating, "%#g|%.3g|%.2g|%.0g|%#.0g", "1.00000|1e+004|0.13|3|3.", 1.0,
                         9995.0, 0.125, 2.5, 2.5),
        PRINTFAMILY_CASE(floating, "%a|%A", "0x1.8000000000000p+0|-0X1.999999999999AP-4", 1.5,
                         -0.1),
        PRINTFAMILY_CASE(floating, "%a|%a", "0x0.0000000000000p+0|0x0.0000000000001p-1022", 0.0,
                         4.9406564584124654e-324),
        PRINTFAMILY_CASE(floating, "%.2a|%.1a|%.0a|%.0a|%.1a",
                         "0x1.00p+0|0x2.0p+0|0x2p+0|0x1p+1|0x1.1p+0", 1.0, 1.96875, 1.5, 2.5,
                         1.03125),
        PRINTFAMILY_CASE(floating, "%#.0a|%+a|%a",
                         "0x1.p+0|+0x1.0000000000000p+0|0x1.7e43c8800759cp+996", 1.0, 1.0, 1e300),
        PRINTFAMILY_CASE(floating, "%Lf|%Le|%Lg", "2.500000|2.500000e+000|2.5",
                         static_cast<LongDouble>(2.5), static_cast<LongDouble>(2.5),
                         static_cast<LongDouble>(2.5)),

        // Infinity and NaN: 1.#INF00, 1.#QNAN0 and -1.#IND00, cut and rounded like digits.
        PRINTFAMILY_CASE(special, "%f|%f|%f|%f", "1.#INF00|-1.#INF00|1.#QNAN0|-1.#IND00", HUGE_VAL,
                         -HUGE_VAL, positiveNaN(), negativeNaN()),
        PRINTFAMILY_CASE(special, "%e|%E", "1.#INF00e+000|-1.#IND00E+000", HUGE_VAL, negativeNaN()),
        PRINTFAMILY_CASE(special, "%g|%G|%g", "1.#INF|1.#QNAN|-1.#IND", HUGE_VAL, positiveNaN(),
                         negativeNaN()),
        PRINTFAMILY_CASE(special, "%a|%A", "0x1.#INF000000000p+0|-0X1.#IND000000000P+0", HUGE_VAL,
                         negativeNaN()),
        PRINTFAMILY_CASE(special, "%.0f|%.1f|%.2f|%.3f|%.4f|%.5f",
                         "1|1.$|1.#J|1.#IO|1.#INF|1.#INF0", HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                         HUGE_VAL, HUGE_VAL),
        PRINTFAMILY_CASE(special, "%.10f", "1.#INF000000", HUGE_VAL),
        PRINTFAMILY_CASE(special, "%.2f|%.3f|%.4f|%.5f", "1.#R|1.#QO|1.#QNB|1.#QNAN", positiveNaN(),
                         positiveNaN(), positiveNaN(), positiveNaN()),
        PRINTFAMILY_CASE(special, "%.0f|%.1f|%.3f|%.4f", "-1|-1.$|-1.#IO|-1.#IND", negativeNaN(),
                         negativeNaN(), negativeNaN(), negativeNaN()),
        PRINTFAMILY_CASE(special, "%12f|%12.8f|", "    1.#INF00|  1.#INF0000|", HUGE_VAL, HUGE_VAL),
        PRINTFAMILY_CASE(special, "%012f|%012.3f|%+012f|% 012f",
                         "00001.#INF00|-0000001.#IO|+0001.#INF00|-0001.#IND00", HUGE_VAL, -HUGE_VAL,
                         HUGE_VAL, negativeNaN()),
        PRINTFAMILY_CASE(special, "%+f|% f", "+1.#INF00| 1.#INF00", HUGE_VAL, HUGE_VAL),
        PRINTFAMILY_CASE(special, "%020e|%020g", "00000001.#INF00e+000|000000000000001.#INF",
                         HUGE_VAL, HUGE_VAL),
        PRINTFAMILY_CASE(special, "%.0e|%.1g|%.2g|%.3g|%.10g", "1e+000|1|1.$|1.#J|1.#QNAN",
                         HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, positiveNaN()),
        PRINTFAMILY_CASE(special, "%#.10g|%.0a|%.3a", "1.#INF00000|0x1p+0|0x1.#IOp+0", HUGE_VAL,
                         HUGE_VAL, HUGE_VAL),
        // The body is complete before it is padded: a left-aligned value keeps its digits, and
        // the # flag keeps the point of a precision of 0 and the zeros of g.
        PRINTFAMILY_CASE(special, "%-12f|%-12e|%-+12f|", "1.#INF00    |1.#INF00e+000|+1.#INF00   |",
                         HUGE_VAL, HUGE_VAL, HUGE_VAL),
        PRINTFAMILY_CASE(special, "%12.3e|", "  1.#IOe+000|", HUGE_VAL),
        PRINTFAMILY_CASE(special, "%#.0f|%#.0e|%#g", "1.|1.e+000|1.#INF0", HUGE_VAL, HUGE_VAL,
                         HUGE_VAL),

        // Texts around the count of 8 that the counted calls use, and an empty one.
        PRINTFAMILY_CASE(counts, "", "", 0),
        PRINTFAMILY_CASE(counts, "abcdefg", "abcdefg", 0),
        PRINTFAMILY_CASE(counts, "abcdefgh", "abcdefgh", 0),
        PRINTFAMILY_CASE(counts, "abcdefghi", "abcdefghi", 0),
        PRINTFAMILY_CASE(counts, "%s", "12345678", PRINTFAMILY_WIDE("12345678")),
        PRINTFAMILY_CASE(counts, "%5d%3s", "  -42abc", -42, PRINTFAMILY_WIDE("abc")),
        PRINTFAMILY_CASE(counts, "%8.1f", "  1234.6", 1234.56),
        PRINTFAMILY_CASE(counts, "%9.2e", "1.50e+000", 1.5),
    };
}

#undef PRINTFAMILY_CASE
#undef PRINTFAMILY_WIDE

}  // namespace printfamily
