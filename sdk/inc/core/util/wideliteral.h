// 16-bit text literals. The unit's compiler writes L"..." as 16-bit characters; here
// CORE_WTEXT("...") gives a pointer to a static, zero-terminated array of unsigned short built at
// compile time, so that every text of the library has the platform's character type.
#pragma once

#include <stddef.h>

namespace core {
namespace detail {

template <size_t N>
struct WideLiteral {
    unsigned short text[N];
};

template <size_t N>
constexpr WideLiteral<N> makeWideLiteral(const char16_t (&literal)[N]) {
    WideLiteral<N> result{};
    for (size_t i = 0; i < N; ++i) result.text[i] = static_cast<unsigned short>(literal[i]);
    return result;
}

}  // namespace detail
}  // namespace core

#define CORE_WTEXT(literal)                                                                     \
    ([]() -> const unsigned short* {                                                            \
        static constexpr auto core_wide_literal = ::core::detail::makeWideLiteral(u"" literal); \
        return core_wide_literal.text;                                                          \
    }())
