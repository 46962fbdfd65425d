// Fuzz target: the formatted print with a fuzzed format over fixed, well-typed arguments. The
// format is cut into pieces of one conversion each; a conversion that this harness cannot type
// from the documented grammar (flags, width and precision, also as *, the sizes I64, I32, h, l)
// has its '%' doubled, so every argument passed matches its conversion. Each piece is printed
// uncounted-size (into plenty of room), counted into an exact-size buffer of a fuzzed count
// (result and stored characters must follow the counted print's contract), and through the
// string's format (estimate, room, print; also with an argument that lies in the string's own
// buffer), which must give the same text.
#include <math.h>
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

enum class Arg { None, Int, Int64, Double, Wide, Narrow, Pointer, Count };

struct Piece {
    Text format;
    Arg arg = Arg::None;
    int stars = 0;
};

const int kInts[] = {0, 1, -1, 42, -2147483647 - 1, 2147483647, 0x7E57, 65, 0x263A};
const long long kInt64s[] = {0, -1, 0x123456789ABCLL, -9223372036854775807LL - 1, 9223372036854775807LL};
const double kDoubles[] = {0.0, -0.0, 1.5, -2.25e-7, 3.14159265358979, 1e300, -1e-300, HUGE_VAL, NAN};
const unsigned short kWide0[] = {'t', 'o', 'v', 'r', 'e', 'l', 0};
const unsigned short kWide1[] = {0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
const unsigned short kWide2[] = {0};
const unsigned short* const kWides[] = {kWide0, kWide1, kWide2, nullptr};
const char* const kNarrows[] = {"8-bit", "\xC3\xA9t\xC3\xA9", "", nullptr, "\xFF\xFE"};
const int kStars[] = {0, 1, 5, -5, 12, -40, 300};

template <class T, size_t N>
const T& pick(const T (&table)[N], unsigned selector) {
    return table[selector % N];
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The documented conversions with the argument each takes; Arg::Count for none that we type.
Arg argumentOf(const Text& size, char16_t conversion) {
    switch (conversion) {
    case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        if (size == u"I64") return Arg::Int64;
        if (size.empty() || size == u"I32" || size == u"h" || size == u"l") return Arg::Int;
        return Arg::Count;
    case u'c': case u'C':
        return size.empty() || size == u"h" || size == u"l" ? Arg::Int : Arg::Count;
    case u's':
        if (size.empty() || size == u"l") return Arg::Wide;
        return size == u"h" ? Arg::Narrow : Arg::Count;
    case u'S':
        return size.empty() || size == u"h" ? Arg::Narrow : Arg::Count;
    case u'p':
        return size.empty() ? Arg::Pointer : Arg::Count;
    case u'e': case u'E': case u'f': case u'g': case u'G':
        return size.empty() ? Arg::Double : Arg::Count;
    default:
        return Arg::Count;
    }
}

// Cuts the format into pieces of literal text and at most one conversion.
std::vector<Piece> pieces(const Text& format) {
    std::vector<Piece> out(1);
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
        if (j < format.size() && format[j] == u'n') {
            // Takes a pointer as in C, and must write nothing through it.
            out.back().format += u"%n";
            out.back().arg = Arg::Pointer;
            out.emplace_back();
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
        Text size;
        if (format.compare(j, 3, u"I64") == 0 || format.compare(j, 3, u"I32") == 0) {
            size = format.substr(j, 3);
            j += 3;
        } else if (j < format.size() && (format[j] == u'h' || format[j] == u'l')) {
            size = format.substr(j, 1);
            ++j;
        }
        const Arg arg = j < format.size() ? argumentOf(size, format[j]) : Arg::Count;
        if (arg == Arg::Count || digits > 4 || precisionDigits > 4) {
            out.back().format += u"%%";  // not a conversion we can type: printed as text
            ++i;
            continue;
        }
        out.back().format += format.substr(i, j + 1 - i);
        out.back().arg = arg;
        out.back().stars = stars;
        out.emplace_back();
        i = j + 1;
    }
    return out;
}

struct Values {
    int stars[2];
    int integer;
    long long integer64;
    double floating;
    const unsigned short* wide;
    const char* narrow;
    void* pointer;
};

// Calls print(format, stars..., value) with the piece's argument.
template <class Print>
int withArguments(const Piece& piece, const Values& v, Print print) {
    auto call = [&](auto value) {
        switch (piece.stars) {
        case 0: return print(value);
        case 1: return print(v.stars[0], value);
        default: return print(v.stars[0], v.stars[1], value);
        }
    };
    switch (piece.arg) {
    case Arg::Int64: return call(v.integer64);
    case Arg::Double: return call(v.floating);
    case Arg::Wide: return call(v.wide);
    case Arg::Narrow: return call(v.narrow);
    case Arg::Pointer: return call(v.pointer);
    default: return call(v.integer);  // also for a piece without a conversion: ignored
    }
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
                      pick(kDoubles, selector >> 3),
                      pick(kWides, selector >> 4),
                      pick(kNarrows, selector >> 5),
                      &counter};

    for (const Piece& piece : pieces(format)) {
        const unsigned short* f = reinterpret_cast<const unsigned short*>(piece.format.c_str());
        const int length = withArguments(piece, v, [&](auto... a) {
            return _snwprintf(big.data(), big.size(), f, a...);
        });
        if (length < 0 || static_cast<size_t>(length) >= big.size()) __builtin_trap();
        const Text whole = of(big.data(), static_cast<size_t>(length));
        if (big[static_cast<size_t>(length)] != 0) __builtin_trap();

        // Counted into exactly count characters.
        const size_t count = countSelector % (static_cast<size_t>(length) + 3);
        std::vector<unsigned short> exact(count == 0 ? 1 : count, 0xBEEF);
        const int counted = withArguments(piece, v, [&](auto... a) {
            return _snwprintf(exact.data(), count, f, a...);
        });
        const size_t stored = count < static_cast<size_t>(length) ? count : static_cast<size_t>(length);
        if (of(exact.data(), stored) != whole.substr(0, stored)) __builtin_trap();
        if (static_cast<size_t>(length) < count) {
            if (counted != length || exact[static_cast<size_t>(length)] != 0) __builtin_trap();
        } else if (static_cast<size_t>(length) == count) {
            if (counted != length) __builtin_trap();
        } else if (counted >= 0) {
            __builtin_trap();
        }

        // Through the string: the estimate must leave room for the whole text.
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
            if (of(own.getString(), static_cast<size_t>(own.getLength())) != expected) __builtin_trap();
        }
    }
    return 0;
}
