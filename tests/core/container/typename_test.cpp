// The instance names that the framework's templates put into their reports, as the unit's
// compiler spells them.
#include "core/container/typename.h"

#include <gtest/gtest.h>

#include <string>

#include "core/container/array.h"
#include "core/container/dllistiterator.h"
#include "core/container/map.h"
#include "core/util/logger.h"
#include "core/util/loggermanager.h"
#include "core/util/smartptr.h"

namespace {

// The characters are unsigned short, not wchar_t, and the expected names below spell out this
// typedef's full template type.
typedef core::detail::CStringT<unsigned short, core::ChTraitsCRT<unsigned short> > String;

TEST(TypeNameTest, InstancesOfTheCoreAreSpelledAsOnTheUnit) {
    struct Case {
        std::string actual;
        const char* expected;
    } cases[] = {
        {core::detail::instanceName<core::log::logger_manager>("core::smartptr").text,
         "core::smartptr<struct core::log::logger_manager>"},
        {core::detail::instanceName<String, core::log::logger*>("core::map").text,
         "core::map<class core::detail::CStringT<unsigned short,class core::ChTraitsCRT<unsigned "
         "short> >,struct core::log::logger *>"},
        {core::detail::instanceName<
             core::smartptr<core::log::logger>,
             core::type_nonconst_traits<core::smartptr<core::log::logger> > >(
             "core::dllistiterator")
             .text,
         "core::dllistiterator<class core::smartptr<struct core::log::logger>,struct "
         "core::type_nonconst_traits<class core::smartptr<struct core::log::logger> > >"},
        {core::type_name<const unsigned int*>::value.text, "const unsigned int *"},
        {core::type_name<core::array<unsigned int> >::value.text,
         "class core::array<unsigned int>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, c.actual);
    }
}

struct Unnamed {};

TEST(TypeNameTest, OtherTypesGetTheHostCompilersSpelling) {
    std::string name = core::type_name<Unnamed>::value.text;
    EXPECT_NE(std::string::npos, name.find("Unnamed")) << name;
    // A closing bracket would mean that the tail of a compiler's function signature had been left
    // in the name.
    EXPECT_EQ(std::string::npos, name.find(']')) << name;
}

}  // namespace
