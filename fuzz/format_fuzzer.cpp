// Fuzz target: the formatted print and the string's estimate with a fuzzed format and argument
// lists built from it. The format is cut into pieces of one conversion each; this harness reads
// each conversion by the print's grammar (flags, width and precision, also as *, the size
// prefixes I64, I32, I, ll, l, hh, h, w, z, t, j, L, and F and N before a conversion character)
// and passes the arguments it takes: integers of 32 and 64 bits and of a pointer's size, doubles
// and long doubles, 16-bit and 8-bit texts, pointers, and nothing for a character that is no
// conversion. Every piece ends in "|%s" with a marker text, so a conversion that takes more or
// fewer arguments than it should shows as a wrong marker (or a sanitizer report).
//
// Each piece is printed uncounted-size (into plenty of room), then counted into an exact-size
// buffer of a fuzzed count (result and stored characters must follow the counted print's
// contract); its estimate must be at least the length printed; and the string's format (also
// with an argument that lies in the string's own buffer) must give the same text.
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/string/cstringex.h"
#include "fuzzsupport.h"
#include "platform/littleendian.h"
#include "platform/text.h"

namespace {

typedef std::u16string Text;

enum class Arg { None, Int, Int64, IntPtr, Double, LongDouble, Wide, Narrow, Pointer };

struct Piece {
    Text format;
    Arg arg = Arg::None;
    int stars = 0;
};

const int kInts[] = {0, 1, -1, 42, -2147483647 - 1, 2147483647, 0x7E57, 65, 0x263A, 0xFF, 0xD83D};
const long long kInt64s[] = {0, -1, 0x123456789ABCLL, -9223372036854775807LL - 1,
                             9223372036854775807LL};
const intptr_t kIntPtrs[] = {0, -1, 4096, INTPTR_MAX, INTPTR_MIN};
const double kDoubles[] = {0.0,
                           -0.0,
                           1.5,
                           -2.25e-7,
                           3.14159265358979,
                           1e300,
                           -1e-300,
                           2.5,
                           0.125,
                           9.9999999999999995e22,
                           HUGE_VAL,
                           -HUGE_VAL,
                           NAN,
                           -NAN,
                           4.9406564584124654e-324,
                           0.5,
                           1.7976931348623157e308};
const long double kLongDoubles[] = {0.0L, -1.5L, 2.5L, 1e300L, 1e308L, -1e-310L};
const unsigned short kWide0[] = {'t', 'o', 'v', 'r', 'e', 'l', 0};
const unsigned short kWide1[] = {0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
const unsigned short kWide2[] = {0};
const unsigned short* const kWides[] = {kWide0, kWide1, kWide2, nullptr};
const char* const kNarrows[] = {"8-bit", "\xC3\xA9t\xC3\xA9", "",
                                nullptr, "\xFF\xFE",          "\xF0\x9F\x98\x80!"};
const int kStars[] = {0, 1, 5, -5, 12, -40, 300, -1};
const unsigned short kMarker[] = {'<', 'e', 'n', 'd', '>', 0};

template <class T, size_t N>
const T& pick(const T (&table)[N], unsigned selector) {
    return table[selector % N];
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isConversion(char16_t c) {
    return c != 0 && Text(u"cCdiouxXsSpneEfFgGaA").find(c) != Text::npos;
}

// The size prefix at format[j], by the print's rules; its length (0 for none).
size_t sizePrefix(const Text& format, size_t j) {
    if (format.compare(j, 3, u"I64") == 0 || format.compare(j, 3, u"I32") == 0) return 3;
    if (format.compare(j, 2, u"ll") == 0 || format.compare(j, 2, u"hh") == 0) return 2;
    if (j >= format.size()) return 0;
    const char16_t c = format[j];
    if (Text(u"IlhwztjL").find(c) != Text::npos) return 1;
    if ((c == u'F' || c == u'N') && j + 1 < format.size() && isConversion(format[j + 1])) return 1;
    return 0;
}

// The argument a conversion takes, by its size prefix and conversion character.
Arg argumentOf(const Text& size, char16_t conversion) {
    switch (conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'o':
    case u'x':
    case u'X':
        if (size == u"I64" || size == u"ll" || size == u"j") return Arg::Int64;
        if (size == u"I" || size == u"z" || size == u"t") return Arg::IntPtr;
        return Arg::Int;
    case u'c':
    case u'C': return Arg::Int;
    case u's': return size == u"h" || size == u"hh" ? Arg::Narrow : Arg::Wide;
    case u'S': return size == u"l" || size == u"w" ? Arg::Wide : Arg::Narrow;
    case u'p':
    case u'n': return Arg::Pointer;
    case u'e':
    case u'E':
    case u'f':
    case u'F':
    case u'g':
    case u'G':
    case u'a':
    case u'A': return size == u"L" ? Arg::LongDouble : Arg::Double;
    default: return Arg::None;  // no conversion: takes nothing, prints nothing
    }
}

// Cuts the format into pieces of literal text and at most one conversion, each ending in the
// marker's conversion.
std::vector<Piece> pieces(const Text& format) {
    std::vector<Piece> out(1);
    auto close = [&](Arg arg, int stars) {
        out.back().arg = arg;
        out.back().stars = stars;
        out.back().format += u"|%s";
        out.emplace_back();
    };
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != u'%') {
            out.back().format += format[i++];
            continue;
        }
        size_t j = i + 1;
        if (j < format.size() && format[j] == u'%') {
            out.back().format += u"%%";
            i = j + 1;
            continue;
        }
        int stars = 0;
        while (j < format.size() && Text(u"-+0 #").find(format[j]) != Text::npos) ++j;
        size_t digits = 0;
        if (j < format.size() && format[j] == u'*') {
            ++stars;
            ++j;
        } else {
            while (j < format.size() && isDigit(format[j])) ++j, ++digits;
        }
        size_t precisionDigits = 0;
        if (j < format.size() && format[j] == u'.') {
            ++j;
            if (j < format.size() && format[j] == u'*') {
                ++stars;
                ++j;
            } else {
                while (j < format.size() && isDigit(format[j])) ++j, ++precisionDigits;
            }
        }
        const size_t prefixLength = sizePrefix(format, j);
        const Text size = format.substr(j, prefixLength);
        j += prefixLength;
        if (j >= format.size() || digits > 4 || precisionDigits > 4) {
            // Cut by the end of the format, or a width beyond what we print: plain text.
            out.back().format += u"%%";
            ++i;
            continue;
        }
        out.back().format += format.substr(i, j + 1 - i);
        close(argumentOf(size, format[j]), stars);
        i = j + 1;
    }
    if (!out.back().format.empty()) close(Arg::None, 0);
    out.pop_back();  // the piece opened by the last close
    return out;
}

struct Values {
    int stars[2];
    int integer;
    long long integer64;
    intptr_t integerPtr;
    double floating;
    long double longFloating;
    const unsigned short* wide;
    const char* narrow;
    void* pointer;
};

// Calls print(format, stars..., value, marker) with the piece's arguments.
template <class Print>
int withArguments(const Piece& piece, const Values& v, Print print) {
    const unsigned short* marker = kMarker;
    auto call = [&](auto... value) {
        switch (piece.stars) {
        case 0: return print(value..., marker);
        case 1: return print(v.stars[0], value..., marker);
        default: return print(v.stars[0], v.stars[1], value..., marker);
        }
    };
    switch (piece.arg) {
    case Arg::Int: return call(v.integer);
    case Arg::Int64: return call(v.integer64);
    case Arg::IntPtr: return call(v.integerPtr);
    case Arg::Double: return call(v.floating);
    case Arg::LongDouble: return call(v.longFloating);
    case Arg::Wide: return call(v.wide);
    case Arg::Narrow: return call(v.narrow);
    case Arg::Pointer: return call(v.pointer);
    default: return call();
    }
}

int estimate(const unsigned short* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = core::detail::_doCalcNumberOfChars(format, args);
    va_end(args);
    return n;
}

Text of(const unsigned short* p, size_t n) { return Text(reinterpret_cast<const char16_t*>(p), n); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::loadLibraryQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const unsigned selector = platform::le::read16(data);
    const unsigned countSelector = data[2];
    const uint8_t mode = data[3];
    Text format;
    for (size_t i = 4; i < size && data[i] != 0 && format.size() < 256; ++i)
        format += static_cast<char16_t>(data[i] < 0x80 ? data[i] : 0x100 + data[i]);

    static std::vector<unsigned short> big(1 << 17);
    int counter = 0;
    const Values v = {{pick(kStars, selector), pick(kStars, selector >> 3)},
                      pick(kInts, selector >> 1),
                      pick(kInt64s, selector >> 2),
                      pick(kIntPtrs, selector >> 6),
                      pick(kDoubles, selector >> 3),
                      pick(kLongDoubles, selector >> 7),
                      pick(kWides, selector >> 4),
                      pick(kNarrows, selector >> 5),
                      &counter};
    const Text markerEnd = u"|<end>";

    for (const Piece& piece : pieces(format)) {
        const unsigned short* f = reinterpret_cast<const unsigned short*>(piece.format.c_str());
        const int length = withArguments(
            piece, v, [&](auto... a) { return _snwprintf(big.data(), big.size(), f, a...); });
        if (length < 0 || static_cast<size_t>(length) >= big.size()) __builtin_trap();
        const Text whole = of(big.data(), static_cast<size_t>(length));
        if (big[static_cast<size_t>(length)] != 0) __builtin_trap();
        // The marker's conversion read the marker: no conversion before it misread a thing.
        if (whole.size() < markerEnd.size() ||
            whole.compare(whole.size() - markerEnd.size(), markerEnd.size(), markerEnd) != 0)
            __builtin_trap();

        // The estimate gives at least the room the print takes.
        const int room = withArguments(piece, v, [&](auto... a) { return estimate(f, a...); });
        if (room < length) __builtin_trap();

        // Counted into exactly count characters.
        const size_t count = countSelector % (static_cast<size_t>(length) + 3);
        std::vector<unsigned short> exact(count == 0 ? 1 : count, 0xBEEF);
        const int counted = withArguments(
            piece, v, [&](auto... a) { return _snwprintf(exact.data(), count, f, a...); });
        const size_t stored =
            count < static_cast<size_t>(length) ? count : static_cast<size_t>(length);
        if (of(exact.data(), stored) != whole.substr(0, stored)) __builtin_trap();
        if (static_cast<size_t>(length) < count) {
            if (counted != length || exact[static_cast<size_t>(length)] != 0) __builtin_trap();
        } else if (static_cast<size_t>(length) == count) {
            if (counted != length) __builtin_trap();
        } else if (counted >= 0) {
            __builtin_trap();
        }

        // Through the string: the same text, in the room of the estimate.
        core::CStringW s;
        withArguments(piece, v, [&](auto... a) {
            s.format(f, a...);
            return 0;
        });
        if (of(s.getString(), static_cast<size_t>(s.getLength())) != whole) __builtin_trap();
        if (counter != 0) __builtin_trap();  // %n wrote through its pointer
        if ((mode & 1) && piece.arg == Arg::Wide && v.wide != nullptr) {
            // The argument is the string's own text: printing must not read it after the
            // buffer was reused.
            core::CStringW own(v.wide);
            Values aliased = v;
            aliased.wide = own.getString();
            withArguments(piece, aliased, [&](auto... a) {
                own.appendFormat(f, a...);
                return 0;
            });
            const Text expected = of(v.wide, wcslen(v.wide)) + whole;
            if (of(own.getString(), static_cast<size_t>(own.getLength())) != expected)
                __builtin_trap();
        }
    }
    return 0;
}
