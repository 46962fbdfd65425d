// The digits come from the C library's e conversion, which prints the exact expansion correctly
// rounded. Forty significant digits decide the rounding of almost every value at once; only when
// the digits after the rounding place read exactly "50...0" (a value half-way, or within a hair of
// it) or the rounding place lies beyond them is the whole expansion printed, where every digit is
// exact. The exponent of the forty digits is the value's own: no double comes closer to a power
// of ten from below than about 3e-19 of it, so forty digits never round up to one.
#include "decimaldigits.h"

#include <stdio.h>
#include <stdlib.h>

namespace platform {
namespace detail {

namespace {

const int kShortDigits = 40;

// Prints value (finite, positive) with count significant digits into digits (count characters)
// and returns its decimal exponent.
int expand(double value, int count, char* digits) {
    char text[DecimalDigits::kExactDigits + 16];
    snprintf(text, sizeof text, "%.*e", count - 1, value);
    const char* p = text;
    int n = 0;
    for (; *p != 0 && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && n < count) digits[n++] = *p;
    }
    while (n < count) digits[n++] = '0';
    return *p == 'e' ? atoi(p + 1) : 0;
}

bool onlyZeros(const char* digits, int count) {
    for (int i = 0; i < count; ++i) {
        if (digits[i] != '0') return false;
    }
    return true;
}

}  // namespace

void DecimalDigits::roundToSignificant(double value, int count) {
    round(value, false, count < 1 ? 1 : count);
}

void DecimalDigits::roundToPlace(double value, int places) { round(value, true, places); }

void DecimalDigits::round(double value, bool atPlace, long long wanted) {
    m_digits[0] = '0';
    m_count = 1;
    m_exponent = 0;
    if (!(value > 0)) return;

    int length = kShortDigits;
    int exponent = expand(value, length, m_digits);
    long long keep = 0;
    for (;;) {
        const bool exact = length == kExactDigits;
        keep = atPlace ? exponent + 1 + wanted : wanted;
        if (exact) break;
        const bool beyond = keep >= length;
        const bool halfWay = keep >= 0 && keep < length && m_digits[keep] == '5' &&
                             onlyZeros(m_digits + keep + 1, length - static_cast<int>(keep) - 1);
        if (!beyond && !halfWay) break;
        length = kExactDigits;
        exponent = expand(value, length, m_digits);
    }

    if (keep < 0) {
        // Below a tenth of the last place: rounds to zero.
        m_digits[0] = '0';
        m_count = 1;
        m_exponent = 0;
        return;
    }
    const bool up = keep < length && m_digits[keep] >= '5';
    int count = keep < length ? static_cast<int>(keep) : length;
    if (up) {
        int i = count - 1;
        while (i >= 0 && m_digits[i] == '9') --i;
        if (i < 0) {
            // All nines (or no digit kept): the value rounds up to the next power of ten.
            m_digits[0] = '1';
            m_count = 1;
            m_exponent = exponent + 1;
            return;
        }
        ++m_digits[i];
        count = i + 1;
    }
    while (count > 1 && m_digits[count - 1] == '0') --count;
    if (count == 0) {
        // No digit kept and none rounded up: zero.
        m_digits[0] = '0';
        m_count = 1;
        m_exponent = 0;
        return;
    }
    m_count = count;
    m_exponent = exponent;
}

}  // namespace detail
}  // namespace platform
