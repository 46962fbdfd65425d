// The decimal digits of a double rounded as the 16-bit print family rounds: to the nearest, and a
// value exactly half-way away from zero (0.5 at no decimals gives 1, 2.5 gives 3). The digits are
// those of the value's exact expansion, not of a shorter approximation.
#pragma once

namespace platform {
namespace detail {

class DecimalDigits {
public:
    // More than the 767 significant digits the exact expansion of a double can have.
    static const int kExactDigits = 800;

    DecimalDigits() : m_count(1), m_exponent(0) { m_digits[0] = '0'; }

    // Keeps count significant digits (count >= 1) of value (finite, not negative), as the e
    // conversion with a precision of count - 1 shows them. Zero gives the digit 0 at exponent 0.
    void roundToSignificant(double value, int count);
    // Keeps the digits of value (finite, not negative) down to the place 10^-places, as the f
    // conversion with that precision shows them. A value that rounds to zero gives the digit 0
    // at exponent 0.
    void roundToPlace(double value, int places);

    // The digit at the place 10^(exponent() - index): '0' before the first and after the last
    // kept digit.
    char digit(long long index) const {
        return index >= 0 && index < m_count ? m_digits[index] : '0';
    }
    // The place of digit(0): the rounded value is digit(0).digit(1)... times 10^exponent().
    int exponent() const { return m_exponent; }

private:
    void round(double value, bool atPlace, long long wanted);

    char m_digits[kExactDigits];
    int m_count;  // digits kept, trailing zeros dropped (at least 1)
    int m_exponent;
};

}  // namespace detail
}  // namespace platform
