// A floating conversion is a sign or blank, for a and A the base prefix 0x, and a body of digits;
// the 0 flag puts its zeros between the prefix and the body, also for infinity and NaN. The body
// is written twice by the same code, once to count its characters for the width and once to the
// output.
//
// Infinity and NaN are printed as the family prints them: as if the value were 1 followed by the
// digits "#INF", "#QNAN" (a NaN without its sign bit) or "#IND" (with it) and zeros, at exponent 0,
// so that a precision cuts and rounds those characters like digits: a next character of '5' or
// above raises the last one kept by one ("%.2f" of infinity is "1.#J", "%.0f" is "1").
#include "floatingprint.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "decimaldigits.h"

namespace platform {
namespace detail {

namespace {

const int kDefaultPrecision = 6;
const int kHexDigits = 13;  // the fraction of a double in hexadecimal digits

// The digits a body is written from: the rounded decimal digits of a finite value, or the digit
// text of infinity or NaN.
class Digits {
public:
    explicit Digits(const DecimalDigits& decimal) : m_decimal(&decimal), m_exponent(0) {
        memset(m_special, 0, sizeof m_special);
    }
    // Keeps count characters of text (count >= 1), rounded as digits, zeros after them.
    Digits(const char* text, int count) : m_decimal(0), m_exponent(0) {
        memset(m_special, 0, sizeof m_special);
        const int length = static_cast<int>(strlen(text));
        const int kept = count < length ? count : length;
        memcpy(m_special, text, static_cast<size_t>(kept));
        if (count < length && text[count] >= '5') ++m_special[count - 1];
    }

    char digit(long long index) const {
        if (m_decimal != 0) return m_decimal->digit(index);
        if (index < 0 || index >= static_cast<long long>(sizeof m_special)) return '0';
        return m_special[index] != 0 ? m_special[index] : '0';
    }
    int exponent() const { return m_decimal != 0 ? m_decimal->exponent() : m_exponent; }

private:
    const DecimalDigits* m_decimal;
    char m_special[8];
    int m_exponent;
};

// Counts the characters of a body.
struct Counter {
    size_t length = 0;
    void put(char) { ++length; }
    void repeat(char, size_t count) { length += count; }
};

// Writes the characters of a body to the output.
struct Writer {
    Output& out;
    void put(char ch) { out.put(static_cast<WCHAR>(static_cast<unsigned char>(ch))); }
    void repeat(char ch, size_t count) {
        out.repeat(static_cast<WCHAR>(static_cast<unsigned char>(ch)), count);
    }
};

// The f form: the integer digits (at least one), then the point and precision decimals.
template <typename Sink>
void writeFixed(Sink& sink, const Digits& digits, long long precision, bool point) {
    const long long exponent = digits.exponent();
    if (exponent < 0) {
        sink.put('0');
    } else {
        for (long long i = 0; i <= exponent; ++i) sink.put(digits.digit(i));
    }
    if (point) sink.put('.');
    for (long long j = 1; j <= precision; ++j) sink.put(digits.digit(exponent + j));
}

// The exponent after its letter: a sign and at least minimum digits.
template <typename Sink>
void writeExponent(Sink& sink, char letter, int exponent, int minimum) {
    sink.put(letter);
    sink.put(exponent < 0 ? '-' : '+');
    unsigned magnitude = static_cast<unsigned>(exponent);
    if (exponent < 0) magnitude = 0u - magnitude;
    char text[12];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = n; i < minimum; ++i) sink.put('0');
    while (n > 0) sink.put(text[--n]);
}

// The e form: one digit, the point and precision digits, the exponent.
template <typename Sink>
void writeScientific(Sink& sink, const Digits& digits, long long precision, bool point, char letter,
                     int exponentDigits) {
    sink.put(digits.digit(0));
    if (point) sink.put('.');
    for (long long i = 1; i <= precision; ++i) sink.put(digits.digit(i));
    writeExponent(sink, letter, digits.exponent(), exponentDigits);
}

// The g form: P significant digits (6 without a precision, 1 for 0) in the f form when the
// exponent X after rounding satisfies P > X >= -4, else in the e form; trailing zeros of the
// fraction and a point left alone are dropped unless the # flag is given.
template <typename Sink>
void writeGeneral(Sink& sink, const Digits& digits, int significant, bool alternate, bool upper) {
    const int exponent = digits.exponent();
    if (significant > exponent && exponent >= -4) {
        long long precision = significant - 1 - exponent;
        if (!alternate) {
            while (precision > 0 && digits.digit(exponent + precision) == '0') --precision;
        }
        writeFixed(sink, digits, precision, precision > 0 || alternate);
    } else {
        long long precision = significant - 1;
        if (!alternate) {
            while (precision > 0 && digits.digit(precision) == '0') --precision;
        }
        writeScientific(sink, digits, precision, precision > 0 || alternate, upper ? 'E' : 'e', 3);
    }
}

// The a form of a finite value: the leading digit, the point and the hexadecimal fraction (all
// 13 digits without a precision, else rounded half away from zero to the precision), the binary
// exponent in decimal. Subnormal values keep the leading digit 0 and the exponent -1022.
template <typename Sink>
void writeHexadecimal(Sink& sink, double value, int precision, bool alternate, bool upper) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7FFu);
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    unsigned lead = biased == 0 ? 0u : 1u;
    int exponent = biased == 0 ? (fraction == 0 ? 0 : -1022) : static_cast<int>(biased) - 1023;

    const int shown = precision < 0 ? kHexDigits : precision;
    if (shown < kHexDigits) {
        const int dropped = 4 * (kHexDigits - shown);
        const uint64_t rest = fraction & ((uint64_t(1) << dropped) - 1);
        fraction >>= dropped;
        if (rest >= (uint64_t(1) << (dropped - 1))) {
            ++fraction;
            if ((fraction >> (4 * shown)) != 0) {
                fraction = 0;
                ++lead;
            }
        }
    }
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    sink.put(digitSet[lead]);
    if (shown > 0 || alternate) sink.put('.');
    const int fractionDigits = shown < kHexDigits ? shown : kHexDigits;
    for (int i = fractionDigits - 1; i >= 0; --i) sink.put(digitSet[(fraction >> (4 * i)) & 0xFu]);
    if (shown > kHexDigits) sink.repeat('0', static_cast<size_t>(shown - kHexDigits));
    writeExponent(sink, upper ? 'P' : 'p', exponent, 1);
}

// The digits a conversion shows, rounded once for both writings of its body.
struct Rounded {
    DecimalDigits decimal;
    Digits digits;
    int precision;  // the precision in effect; for g the number of significant digits

    Rounded(const Spec& spec, double magnitude, const char* special)
        : decimal(), digits(decimal), precision(0) {
        switch (spec.conversion) {
        case 'f':
        case 'F':
            precision = spec.precision < 0 ? kDefaultPrecision : spec.precision;
            if (special != 0) {
                digits = Digits(special, 1 + precision);
            } else {
                decimal.roundToPlace(magnitude, precision);
            }
            break;
        case 'e':
        case 'E':
            precision = spec.precision < 0 ? kDefaultPrecision : spec.precision;
            if (special != 0) {
                digits = Digits(special, 1 + precision);
            } else {
                decimal.roundToSignificant(magnitude, 1 + precision);
            }
            break;
        case 'g':
        case 'G':
            precision =
                spec.precision < 0 ? kDefaultPrecision : (spec.precision == 0 ? 1 : spec.precision);
            if (special != 0) {
                digits = Digits(special, precision);
            } else {
                decimal.roundToSignificant(magnitude, precision);
            }
            break;
        default:  // a, A: a finite value is written from its bits
            precision = spec.precision < 0 ? kHexDigits : spec.precision;
            if (special != 0) digits = Digits(special, 1 + precision);
            break;
        }
    }
    Rounded(const Rounded&) = delete;
    Rounded& operator=(const Rounded&) = delete;
};

// The body of one conversion of a value without its sign.
template <typename Sink>
void writeBody(Sink& sink, const Spec& spec, const Rounded& rounded, double magnitude,
               bool special) {
    const WCHAR conversion = spec.conversion;
    const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
    const bool alternate = spec.alternate;
    const int precision = rounded.precision;
    switch (conversion) {
    case 'f':
    case 'F': writeFixed(sink, rounded.digits, precision, precision > 0 || alternate); break;
    case 'e':
    case 'E':
        writeScientific(sink, rounded.digits, precision, precision > 0 || alternate,
                        upper ? 'E' : 'e', 3);
        break;
    case 'g':
    case 'G': writeGeneral(sink, rounded.digits, precision, alternate, upper); break;
    default:  // a, A
        if (special) {
            writeScientific(sink, rounded.digits, precision, precision > 0 || alternate,
                            upper ? 'P' : 'p', 1);
        } else {
            writeHexadecimal(sink, magnitude, spec.precision, alternate, upper);
        }
        break;
    }
}

}  // namespace

void putFloating(Output& out, const Spec& spec, double value) {
    const bool negative = signbit(value) != 0;
    const char* special = 0;
    if (isinf(value)) {
        special = "1#INF";
    } else if (isnan(value)) {
        special = negative ? "1#IND" : "1#QNAN";
    }
    const double magnitude = special != 0 ? 0.0 : fabs(value);

    char prefix[3];
    size_t prefixLength = 0;
    if (negative) {
        prefix[prefixLength++] = '-';
    } else if (spec.plus) {
        prefix[prefixLength++] = '+';
    } else if (spec.space) {
        prefix[prefixLength++] = ' ';
    }
    if (spec.conversion == 'a' || spec.conversion == 'A') {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = spec.conversion == 'A' ? 'X' : 'x';
    }

    const Rounded rounded(spec, magnitude, special);
    Counter counter;
    writeBody(counter, spec, rounded, magnitude, special != 0);
    size_t length = prefixLength + counter.length;
    size_t zeros = 0;
    const size_t width = static_cast<size_t>(spec.width);
    if (spec.zero && !spec.left && width > length) {
        zeros = width - length;
        length = width;
    }
    Spec field = spec;
    field.zero = false;
    padded(out, field, length, [&] {
        for (size_t i = 0; i < prefixLength; ++i) out.put(static_cast<WCHAR>(prefix[i]));
        out.repeat('0', zeros);
        Writer writer{out};
        writeBody(writer, spec, rounded, magnitude, special != 0);
    });
}

}  // namespace detail
}  // namespace platform
