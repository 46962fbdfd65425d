// The spellings the message classes give in their own headers, as the framework's templates put
// them into their reports.
#include <gtest/gtest.h>

#include <string>

#include "core/container/dllistiterator.h"
#include "core/container/typename.h"
#include "core/util/smartptr.h"
#include "interactionmanagerinterface/vrresourceresultmessageaccessor.h"
#include "soa/messaging/imessageaccessorcreator.h"
#include "soa/messaging/messageaccessor.h"

namespace {

// Reports contain these names as text, so the exact spelling matters: "class" or "struct" before
// each type, no space after a comma, and a space between closing angle brackets.
TEST(MessageTypeNameTest, TheMessageClassesAreSpelledAsOnTheUnit) {
    struct Case {
        // Holds its own copy of the text, independent of the object that instanceName returned.
        std::string actual;
        const char* expected;
    } cases[] = {
        {core::detail::instanceName<soa::messaging::MessageAccessor>("core::smartptr").text,
         "core::smartptr<class soa::messaging::MessageAccessor>"},
        {core::detail::instanceName<VrResourceResultMessageAccessor>("core::smartptr").text,
         "core::smartptr<class VrResourceResultMessageAccessor>"},
        {core::detail::instanceName<
             core::smartptr<soa::messaging::IMessageAccessorCreator>,
             core::type_nonconst_traits<core::smartptr<soa::messaging::IMessageAccessorCreator> > >(
             "core::dllistiterator")
             .text,
         "core::dllistiterator<class core::smartptr<class "
         "soa::messaging::IMessageAccessorCreator>,struct core::type_nonconst_traits<class "
         "core::smartptr<class soa::messaging::IMessageAccessorCreator> > >"},
    };
    // The third case nests one template inside another, so the spelling of the inner smartptr has
    // to be right in both arguments of the iterator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // One side is a std::string, so the characters are compared and not the addresses.
        EXPECT_EQ(c.expected, c.actual);
    }
}

}  // namespace
