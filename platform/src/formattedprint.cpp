// The formatted print on 16-bit characters with the unit's conventions: %s is a 16-bit text and
// %S an 8-bit one, l on an integer is 32 bits, %p is a pointer in upper-case hexadecimal with
// every digit shown. Everything is formatted here (the host's wchar_t is 32 bits wide, so its
// wide print cannot serve); the floating conversions are in floatingprint.cpp.
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "floatingprint.h"
#include "platform/text.h"
#include "printoutput.h"
#include "utf.h"

namespace {

using platform::detail::kReplacementCharacter;

using platform::detail::Output;
using platform::detail::padded;
using platform::detail::Size;
using platform::detail::Spec;

// Widths and precisions beyond this are taken as this; no output of the library comes near it.
const int kMaxFieldWidth = 1 << 20;

void putWideText(Output& out, const Spec& spec, const WCHAR* text) {
    static const WCHAR kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (text == 0) text = kNull;
    size_t length = 0;
    // With a precision the text need not be terminated: read no further than it.
    if (spec.precision >= 0) {
        const size_t limit = static_cast<size_t>(spec.precision);
        while (length < limit && text[length] != 0) ++length;
    } else {
        length = platform::detail::wideLength(text);
    }
    padded(out, spec, length, [&] {
        for (size_t i = 0; i < length; ++i) out.put(text[i]);
    });
}

// An 8-bit text is UTF-8 (the host's code page). The precision counts its bytes; a sequence
// cut by the precision is dropped rather than shown as a broken character.
void putNarrowText(Output& out, const Spec& spec, const char* text) {
    if (text == 0) text = "(null)";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t length = 0;
    if (spec.precision >= 0) {
        const size_t limit = static_cast<size_t>(spec.precision);
        while (length < limit && bytes[length] != 0) ++length;
        if (length == limit && length > 0) {
            size_t start = length - 1;
            while (start > 0 && length - start < 4 && (bytes[start] & 0xC0) == 0x80) --start;
            const unsigned char lead = bytes[start];
            const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (lead >= 0xC0 && length - start < needed) length = start;
        }
    } else {
        length = strlen(text);
    }
    size_t units = 0;
    for (size_t i = 0; i < length;) {
        const unsigned cp = platform::detail::decodeUtf8(bytes, length, &i);
        units += cp >= 0x10000 ? 2 : 1;
    }
    padded(out, spec, units, [&] {
        WCHAR pair[2];
        for (size_t i = 0; i < length;) {
            const unsigned cp = platform::detail::decodeUtf8(bytes, length, &i);
            const size_t n = platform::detail::encodeUtf16(cp, pair);
            for (size_t k = 0; k < n; ++k) out.put(pair[k]);
        }
    });
}

void putCharacter(Output& out, const Spec& spec, WCHAR ch) {
    padded(out, spec, 1, [&] { out.put(ch); });
}

// Integers: sign or base prefix, zeros up to the precision, digits; padded to the width with
// blanks, or with zeros after the sign and prefix under the 0 flag (not with a precision).
void putInteger(Output& out, const Spec& spec, unsigned long long magnitude, bool negative,
                bool isSigned) {
    const WCHAR conversion = spec.conversion;
    const unsigned base = conversion == 'o'                          ? 8
                          : (conversion == 'x' || conversion == 'X') ? 16
                                                                     : 10;
    const char* digitSet = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";

    char digits[24];
    int count = 0;
    for (unsigned long long v = magnitude; v != 0; v /= base) digits[count++] = digitSet[v % base];

    const int precision = spec.precision < 0 ? 1 : spec.precision;
    int zeros = precision > count ? precision - count : 0;
    if (conversion == 'o' && spec.alternate && zeros == 0 &&
        (count == 0 || digits[count - 1] != '0'))
        zeros = 1;

    char prefix[2];
    int prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    }
    if (base == 16 && spec.alternate && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = static_cast<char>(conversion);
    }

    size_t length = static_cast<size_t>(prefixLength + zeros + count);
    const size_t width = static_cast<size_t>(spec.width);
    if (spec.zero && !spec.left && spec.precision < 0 && width > length) {
        zeros += static_cast<int>(width - length);
        length = width;
    }
    Spec field = spec;
    field.zero = false;
    padded(out, field, length, [&] {
        for (int i = 0; i < prefixLength; ++i) out.put(static_cast<WCHAR>(prefix[i]));
        out.repeat('0', static_cast<size_t>(zeros));
        for (int i = count - 1; i >= 0; --i) out.put(static_cast<WCHAR>(digits[i]));
    });
}

// A pointer: every hexadecimal digit of the host's pointer, upper case.
void putPointer(Output& out, const Spec& spec, const void* pointer) {
    Spec field = spec;
    field.conversion = 'X';
    field.precision = static_cast<int>(2 * sizeof(void*));
    field.plus = field.space = false;
    putInteger(out, field, reinterpret_cast<uintptr_t>(pointer), false, false);
}

int readNumber(const WCHAR** cursor) {
    long long value = 0;
    while (**cursor >= '0' && **cursor <= '9') {
        if (value < kMaxFieldWidth) value = value * 10 + (**cursor - '0');
        ++*cursor;
    }
    return value > kMaxFieldWidth ? kMaxFieldWidth : static_cast<int>(value);
}

int clampField(int value) { return value > kMaxFieldWidth ? kMaxFieldWidth : value; }

// The conversion characters. F and N before one of them are size prefixes without effect; F
// elsewhere is the conversion.
bool isConversion(WCHAR ch) {
    switch (ch) {
    case 'c':
    case 'C':
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 's':
    case 'S':
    case 'p':
    case 'n':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return true;
    default: return false;
    }
}

// Reads flags, width, precision and size prefix after a '%'; stops at the conversion
// character (which it stores but does not pass).
void readSpec(const WCHAR** cursor, va_list* args, Spec* spec) {
    const WCHAR* p = *cursor;
    for (;; ++p) {
        if (*p == '-')
            spec->left = true;
        else if (*p == '+')
            spec->plus = true;
        else if (*p == ' ')
            spec->space = true;
        else if (*p == '#')
            spec->alternate = true;
        else if (*p == '0')
            spec->zero = true;
        else
            break;
    }
    if (*p == '*') {
        int width = va_arg(*args, int);
        if (width < 0) {
            spec->left = true;
            width = width == INT32_MIN ? kMaxFieldWidth : -width;
        }
        spec->width = clampField(width);
        ++p;
    } else {
        spec->width = readNumber(&p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            const int precision = va_arg(*args, int);
            spec->precision = precision < 0 ? -1 : clampField(precision);
            ++p;
        } else {
            spec->precision = readNumber(&p);
        }
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec->size = Size::Long64;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        spec->size = Size::Int32;
        p += 3;
    } else if (p[0] == 'I') {
        spec->size = Size::SizeT;
        p += 1;
    } else if (p[0] == 'l' && p[1] == 'l') {
        spec->size = Size::Long64;
        p += 2;
    } else if (p[0] == 'h' && p[1] == 'h') {
        spec->size = Size::Char;
        p += 2;
    } else if (p[0] == 'h') {
        spec->size = Size::Short;
        p += 1;
    } else if (p[0] == 'l') {
        spec->size = Size::Long32;
        p += 1;
    } else if (p[0] == 'w') {
        spec->size = Size::Wide;
        p += 1;
    } else if (p[0] == 'z' || p[0] == 't') {
        spec->size = Size::SizeT;
        p += 1;
    } else if (p[0] == 'j') {
        spec->size = Size::Long64;
        p += 1;
    } else if (p[0] == 'L') {
        spec->size = Size::LongDouble;
        p += 1;
    } else if ((p[0] == 'F' || p[0] == 'N') && isConversion(p[1])) {
        p += 1;  // the far and near pointer prefixes: no effect
    }
    spec->conversion = *p;
    *cursor = p;
}

void formatSigned(Output& out, const Spec& spec, va_list* args) {
    long long value;
    switch (spec.size) {
    case Size::Long64: value = va_arg(*args, long long); break;
    case Size::SizeT: value = static_cast<long long>(va_arg(*args, intptr_t)); break;
    case Size::Short: value = static_cast<short>(va_arg(*args, int)); break;
    case Size::Char: value = static_cast<signed char>(va_arg(*args, int)); break;
    default: value = static_cast<int32_t>(va_arg(*args, int)); break;
    }
    const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    putInteger(out, spec, magnitude, value < 0, true);
}

void formatUnsigned(Output& out, const Spec& spec, va_list* args) {
    unsigned long long value;
    switch (spec.size) {
    case Size::Long64: value = va_arg(*args, unsigned long long); break;
    case Size::SizeT: value = va_arg(*args, uintptr_t); break;
    case Size::Short: value = static_cast<unsigned short>(va_arg(*args, unsigned)); break;
    case Size::Char: value = static_cast<unsigned char>(va_arg(*args, unsigned)); break;
    default: value = static_cast<uint32_t>(va_arg(*args, unsigned)); break;
    }
    putInteger(out, spec, value, false, false);
}

WCHAR narrowCharacter(int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    return byte < 0x80 ? static_cast<WCHAR>(byte) : static_cast<WCHAR>(kReplacementCharacter);
}

// The digits of a 32-bit value in base 10 or 16 without flags, width or precision, as
// putInteger writes them (0 is "0"); the common conversions of the library's texts.
void putPlainInteger(Output& out, WCHAR conversion, uint32_t value) {
    WCHAR digits[12];
    WCHAR* end = digits + sizeof digits / sizeof digits[0];
    WCHAR* first = end;
    bool negative = false;
    uint32_t magnitude = value;
    if (conversion == 'd' || conversion == 'i') {
        negative = static_cast<int32_t>(value) < 0;
        if (negative) magnitude = 0u - value;
    }
    if (conversion == 'x' || conversion == 'X') {
        const char* digitSet = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        do {
            *--first = static_cast<WCHAR>(digitSet[magnitude & 0xFu]);
            magnitude >>= 4;
        } while (magnitude != 0);
    } else {
        // Two digits per division: the pairs 00..99 side by side.
        static const char kPairs[] =
            "0001020304050607080910111213141516171819202122232425262728293031323334353637383940"
            "4142434445464748495051525354555657585960616263646566676869707172737475767778798081"
            "828384858687888990919293949596979899";
        while (magnitude >= 100u) {
            const unsigned pair = 2u * (magnitude % 100u);
            magnitude /= 100u;
            *--first = static_cast<WCHAR>(kPairs[pair + 1]);
            *--first = static_cast<WCHAR>(kPairs[pair]);
        }
        if (magnitude >= 10u) {
            *--first = static_cast<WCHAR>(kPairs[2u * magnitude + 1]);
            *--first = static_cast<WCHAR>(kPairs[2u * magnitude]);
        } else {
            *--first = static_cast<WCHAR>('0' + magnitude);
        }
    }
    if (negative) *--first = '-';
    out.append(first, static_cast<size_t>(end - first));
}

bool isPlainIntegerConversion(WCHAR ch) {
    return ch == 'd' || ch == 'i' || ch == 'u' || ch == 'x' || ch == 'X';
}

void formatAll(Output& out, const WCHAR* format, va_list* args) {
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != '%') {
            // A run of plain text goes out in one piece, up to the next conversion.
            const WCHAR* run = p;
            while (p[1] != 0 && p[1] != '%') ++p;
            out.append(run, static_cast<size_t>(p - run + 1));
            continue;
        }
        ++p;
        if (*p == '%') {
            out.put('%');
            continue;
        }
        // Conversions without flags, width or precision (l on an integer is the same 32 bits).
        {
            const WCHAR* q = p[0] == 'l' && p[1] != 'l' ? p + 1 : p;
            if (isPlainIntegerConversion(*q)) {
                putPlainInteger(out, *q, va_arg(*args, uint32_t));
                p = q;
                continue;
            }
            if (*p == 's') {
                static const WCHAR kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
                const WCHAR* text = va_arg(*args, const WCHAR*);
                if (text == 0) text = kNull;
                out.append(text, platform::detail::wideLength(text));
                continue;
            }
        }
        Spec spec;
        readSpec(&p, args, &spec);
        const bool narrowSize = spec.size == Size::Short || spec.size == Size::Char;
        const bool wideSize = spec.size == Size::Long32 || spec.size == Size::Wide;
        switch (spec.conversion) {
        case 0: return;  // the format ended inside a conversion
        case 'd':
        case 'i': formatSigned(out, spec, args); break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': formatUnsigned(out, spec, args); break;
        case 'p': putPointer(out, spec, va_arg(*args, void*)); break;
        case 's':
            if (narrowSize)
                putNarrowText(out, spec, va_arg(*args, const char*));
            else
                putWideText(out, spec, va_arg(*args, const WCHAR*));
            break;
        case 'S':
            if (wideSize)
                putWideText(out, spec, va_arg(*args, const WCHAR*));
            else
                putNarrowText(out, spec, va_arg(*args, const char*));
            break;
        case 'c':
            if (narrowSize)
                putCharacter(out, spec, narrowCharacter(va_arg(*args, int)));
            else
                putCharacter(out, spec, static_cast<WCHAR>(va_arg(*args, int)));
            break;
        case 'C':
            if (wideSize)
                putCharacter(out, spec, static_cast<WCHAR>(va_arg(*args, int)));
            else
                putCharacter(out, spec, narrowCharacter(va_arg(*args, int)));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A long double is printed at the precision of a double, the unit's long double.
            if (spec.size == Size::LongDouble)
                platform::detail::putFloating(out, spec,
                                              static_cast<double>(va_arg(*args, long double)));
            else
                platform::detail::putFloating(out, spec, va_arg(*args, double));
            break;
        case 'n':
            (void)va_arg(*args, void*);  // takes its argument, writes nothing
            break;
        default: break;  // unknown conversion: prints nothing and takes no argument
        }
    }
}

}  // namespace

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (format == 0 || (buffer == 0 && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Output out(buffer, count, true);
    va_list walk;
    va_copy(walk, args);
    formatAll(out, format, &walk);
    va_end(walk);
    const size_t length = out.length();
    if (length < count) {
        buffer[length] = 0;
        return static_cast<int>(length);
    }
    // Exactly count characters: all written, no room for the zero.
    if (length == count && length <= static_cast<size_t>(INT32_MAX))
        return static_cast<int>(length);
    return -1;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) {
    if (format == 0 || buffer == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Output out(buffer, 0, false);
    va_list walk;
    va_copy(walk, args);
    formatAll(out, format, &walk);
    va_end(walk);
    buffer[out.length()] = 0;
    return static_cast<int>(out.length());
}

int _swprintf(WCHAR* buffer, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = _vswprintf(buffer, format, args);
    va_end(args);
    return result;
}
