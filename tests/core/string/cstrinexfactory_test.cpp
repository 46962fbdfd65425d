// The bounded string builders used on texts of received message payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string/cstringex.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "tests/core/string/assertreports.h"

using stringtest::assertReports;
using stringtest::Report;
using testsupport::W;
using testsupport::WText;

namespace {

// Checks two functions that read a text up to its terminating zero or a given limit, whichever
// comes first. Each test runs a table of texts and limits, then compares the result together with
// the assertion reports captured on the way. A null text is reported and yields an empty result.
const char* const kFactoryFile = "oak/src/core/string/cstrinexfactory.cpp";

class StringFactoryTest : public testsupport::FrameworkTest {
protected:
    std::vector<Report> reports() const { return assertReports(capture); }
};

// Reinterprets the literal's 16-bit characters in place, without copying.
const unsigned short* wide(const char16_t* text) {
    return reinterpret_cast<const unsigned short*>(text);
}

TEST_F(StringFactoryTest, StringCchLenCountsUpToTheZeroOrTheLimit) {
    struct Case {
        const char16_t* text;
        size_t maxLength;
        size_t expected;
    } const cases[] = {
        {u"abc", 10, 3}, {u"abcdef", 3, 3}, {u"", 5, 0}, {u"ab\0cd", 5, 2}, {u"abc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << W(c.text) << " max " << c.maxLength);
        // The starting value 99 is no expected result, so a length of 0 proves that the function
        // wrote it.
        size_t length = 99;
        EXPECT_TRUE(core::cstrinexfactory::StringCchLen(wide(c.text), c.maxLength, length));
        EXPECT_EQ(c.expected, length);
    }
    EXPECT_TRUE(reports().empty());

    size_t length = 99;
    // Unlike a limit of 0, which succeeds with length 0, a null text makes the call fail, yet the
    // length is still set to 0.
    EXPECT_FALSE(core::cstrinexfactory::StringCchLen(nullptr, 5, length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ((std::vector<Report>{
                  Report{kFactoryFile, "pch != 0", "core::cstrinexfactory::StringCchLen"}}),
              reports());
}

TEST_F(StringFactoryTest, CreateStringWithMaxLengthCutsAtTheZeroOrTheLimit) {
    const std::string kFunction = "core::cstrinexfactory::createStringWithMaxLength";
    // The limit itself is checked, not the text's length: 999 passes silently, while 1000 is
    // reported even for five characters. The string is built all the same.
    const Report kTooLong{kFactoryFile, "maxStringLength<1000", kFunction};
    struct Case {
        const char16_t* text;
        size_t maxStringLength;
        WText expected;
        std::vector<Report> reports;
    } const cases[] = {
        {u"hello", 999, W(u"hello"), {}},
        {u"hello", 1000, W(u"hello"), {kTooLong}},
        {u"hello", 0xFFFFFFFFu, W(u"hello"), {kTooLong}},
        {u"hello", 3, W(u"hel"), {}},
        {u"he\0llo", 6, W(u"he"), {}},
        {u"hello", 0, W(u""), {}},
        {nullptr, 5, W(u""), {Report{kFactoryFile, "pch != 0", kFunction}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << W(c.text) << " max " << c.maxStringLength);
        // Drops the reports of the previous case, so that each case is compared with its own only.
        capture.clear();
        const core::CStringW s =
            core::cstrinexfactory::createStringWithMaxLength(wide(c.text), c.maxStringLength);
        // Comparing by stored length shows that the cut is real: for the text with an inner zero
        // and limit 6 the length must be 2, not 6 with the zero inside.
        EXPECT_EQ(c.expected, W(s.getString(), s.getLength()));
        EXPECT_EQ(c.reports, reports());
    }
}

}  // namespace
