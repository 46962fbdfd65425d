// The floating conversions of the formatted print (e E f F g G a A) as the 16-bit print family
// writes them: exponents of at least three digits, infinity and NaN as 1.#INF00, -1.#IND00 and
// 1.#QNAN0, ties rounded away from zero, a without a precision exact in 13 hexadecimal digits.
#pragma once

#include "printoutput.h"

namespace platform {
namespace detail {

// Prints one floating conversion of spec (its conversion, flags, width and precision) with value.
void putFloating(Output& out, const Spec& spec, double value);

}  // namespace detail
}  // namespace platform
