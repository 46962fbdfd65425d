// The names of types as the unit's compiler prints them in template arguments ("class
// core::array<unsigned int>", "struct core::log::logger *"), built at compile time, so that the
// assertion reports of the framework's templates name the instance they were raised in:
// "core::smartptr<struct core::log::logger_manager>::reset".
//
// core::type_name<T>::value is a static text (zero-terminated in .text). The built-in types and
// the string classes have their spelling here; a class of the system that appears in template
// arguments gives its own spelling in its header, right after its definition, with
// CORE_DEFINE_TYPE_NAME, and a header that adds a template of the framework specialises
// type_name for it with instanceName below. Any other type gets the host compiler's spelling.
#pragma once

#include <stddef.h>

namespace core {
namespace detail {

// A text of at most N - 1 characters in a char array of N; the characters end at the first zero.
template <size_t N>
struct static_text {
    char text[N];
};

template <size_t N>
constexpr static_text<N> makeText(const char (&literal)[N]) {
    static_text<N> result{};
    for (size_t i = 0; i < N; ++i) result.text[i] = literal[i];
    return result;
}

template <size_t N>
constexpr size_t textLength(const static_text<N>& text) {
    size_t length = 0;
    while (length < N && text.text[length] != 0) ++length;
    return length;
}

template <size_t A, size_t B>
constexpr static_text<A + B> operator+(const static_text<A>& first, const static_text<B>& second) {
    static_text<A + B> result{};
    size_t length = textLength(first);
    for (size_t i = 0; i < length; ++i) result.text[i] = first.text[i];
    size_t secondLength = textLength(second);
    for (size_t i = 0; i < secondLength; ++i) result.text[length + i] = second.text[i];
    return result;
}

template <size_t A, size_t B>
constexpr static_text<A + B> operator+(const static_text<A>& first, const char (&second)[B]) {
    return first + makeText(second);
}

// Ends a template argument list: the unit's compiler writes "> >" where an argument itself ends
// in a template argument list.
template <size_t N>
constexpr static_text<N + 2> closeArgumentList(const static_text<N>& text) {
    static_text<N + 2> result{};
    size_t length = textLength(text);
    for (size_t i = 0; i < length; ++i) result.text[i] = text.text[i];
    if (length > 0 && text.text[length - 1] == '>') result.text[length++] = ' ';
    result.text[length] = '>';
    return result;
}

// The host compiler's spelling of T, cut out of the function signature it prints
// ("... [with T = X]" or "... [T = X]").
template <class T>
constexpr auto compilerTypeName() {
    constexpr size_t n = sizeof(__PRETTY_FUNCTION__);
    static_text<n> result{};
    const char* signature = __PRETTY_FUNCTION__;
    size_t start = 0;
    for (size_t i = 0; i + 3 < n; ++i) {
        if (signature[i] == 'T' && signature[i + 1] == ' ' && signature[i + 2] == '=' &&
            signature[i + 3] == ' ') {
            start = i + 4;
            break;
        }
    }
    size_t end = n - 1;
    while (end > start && signature[end] != ']') --end;
    for (size_t i = start; i < end; ++i) result.text[i - start] = signature[i];
    return result;
}

}  // namespace detail

template <class T>
struct type_name {
    static constexpr auto value = detail::compilerTypeName<T>();
};

template <class T>
struct type_name<T*> {
    static constexpr auto value = type_name<T>::value + " *";
};

template <class T>
struct type_name<const T> {
    static constexpr auto value = detail::makeText("const ") + type_name<T>::value;
};

namespace detail {

template <class First, class... Rest>
constexpr auto argumentList() {
    if constexpr (sizeof...(Rest) == 0) {
        return type_name<First>::value;
    } else {
        return type_name<First>::value + "," + argumentList<Rest...>();
    }
}

// "core::map<class A,struct B *>": a template's qualified name with its arguments.
template <class... Args, size_t N>
constexpr auto instanceName(const char (&templateName)[N]) {
    return closeArgumentList(makeText(templateName) + "<" + argumentList<Args...>());
}

}  // namespace detail

#define CORE_DEFINE_TYPE_NAME(Type, spelling)                             \
    template <>                                                           \
    struct type_name<Type> {                                              \
        static constexpr auto value = ::core::detail::makeText(spelling); \
    }

CORE_DEFINE_TYPE_NAME(char, "char");
CORE_DEFINE_TYPE_NAME(signed char, "signed char");
CORE_DEFINE_TYPE_NAME(unsigned char, "unsigned char");
CORE_DEFINE_TYPE_NAME(short, "short");
CORE_DEFINE_TYPE_NAME(unsigned short, "unsigned short");
CORE_DEFINE_TYPE_NAME(int, "int");
CORE_DEFINE_TYPE_NAME(unsigned int, "unsigned int");
CORE_DEFINE_TYPE_NAME(long, "long");
CORE_DEFINE_TYPE_NAME(unsigned long, "unsigned long");
CORE_DEFINE_TYPE_NAME(long long, "__int64");
CORE_DEFINE_TYPE_NAME(unsigned long long, "unsigned __int64");
CORE_DEFINE_TYPE_NAME(bool, "bool");
CORE_DEFINE_TYPE_NAME(float, "float");
CORE_DEFINE_TYPE_NAME(double, "double");
CORE_DEFINE_TYPE_NAME(void, "void");

// The string classes of the framework, declared here so that the instances of every template
// over a string carry the unit's spelling wherever the string header is included.
template <typename T>
class ChTraitsCRT;
namespace detail {
template <typename BaseType, class StringTraits>
class CStringT;
}  // namespace detail

template <class T>
struct type_name<ChTraitsCRT<T> > {
    static constexpr auto value =
        detail::makeText("class ") + detail::instanceName<T>("core::ChTraitsCRT");
};
template <class T, class Traits>
struct type_name<detail::CStringT<T, Traits> > {
    static constexpr auto value =
        detail::makeText("class ") + detail::instanceName<T, Traits>("core::detail::CStringT");
};

}  // namespace core

// Names the enclosing function for the assertion macros with a text built at compile time, for
// functions of templates whose name holds the instance's arguments:
//   CORE_FUNCTION_NAME_TEXT(core::detail::instanceName<T>("core::smartptr") + "::reset");
#define CORE_FUNCTION_NAME_TEXT(...)                                 \
    static constexpr auto core_assert_function_text = (__VA_ARGS__); \
    CORE_FUNCTION_NAME(core_assert_function_text.text)
