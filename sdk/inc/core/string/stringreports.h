// The names the reports of the string classes give: the header they are known by, and the
// function names as the unit's compiler spells the two instances.
#pragma once

#include "core/util/coreassert.h"

#define CORE_STRING_SOURCE_PATH "sdk/inc/core/string/cstringex.h"

#define CORE_STRING_SIMPLE_FUNCTION(method)                                   \
    CORE_FUNCTION_NAME(sizeof(T) == 1 ? "core::CSimpleStringT<char>::" method \
                                      : "core::CSimpleStringT<unsigned short>::" method)
#define CORE_STRING_FUNCTION(method)                                                            \
    CORE_FUNCTION_NAME(                                                                         \
        sizeof(T) == 1 ? "core::detail::CStringT<char,class core::ChTraitsCRT<char> >::" method \
                       : "core::detail::CStringT<unsigned short,class "                         \
                         "core::ChTraitsCRT<unsigned short> >::" method)
