// The log line format: prefix fields by the logger's line-prefix flags, in their fixed order,
// the message, and the line end rules, including a message cut at the buffer's end.
#include <gtest/gtest.h>

#include <stdio.h>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/sync.h"
#include "support/logtestsupport.h"

using core::log::logger;
using testsupport::W;
using testsupport::WText;

namespace {

// Each test sets a logger's flags or format, has one record formatted into a buffer of a given
// capacity, and compares the text and often the returned length. Most of them use 996 characters
// of room; the tests on cutting and small capacities look at what gives way when the message does
// not fit.
class LogFormatTest : public logtest::LoggingTest {};

TEST_F(LogFormatTest, LineEndRules) {
    struct Case {
        const char* name;
        const char16_t* message;
        unsigned int extraFlags;
        const char16_t* expected;
    };
    // A final LF counts as the message's own line end only when something stands before it:
    // "abc\n" is kept, while "\n" alone still gets CR LF. LOG_NO_LINE_END adds nothing, even to an
    // empty message.
    const Case cases[] = {
        {"plain message gets CR LF", u"abc", 0, u"abc\r\n"},
        {"own CR LF is kept", u"abc\r\n", 0, u"abc\r\n"},
        {"own LF alone is kept", u"abc\n", 0, u"abc\n"},
        {"a lone LF still gets CR LF", u"\n", 0, u"\n\r\n"},
        {"empty message gets CR LF", u"", 0, u"\r\n"},
        {"no line end", u"abc", core::log::LOG_NO_LINE_END, u"abc"},
        {"empty and no line end", u"", core::log::LOG_NO_LINE_END, u""},
    };
    logger& l = core::log::defaultLogger();
    // Each case starts from these saved flags, so LOG_NO_LINE_END does not carry over to the next
    // one.
    const unsigned int flags = l.m_flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l.m_flags = flags | c.extraFlags;
        WText out;
        const int n = logtest::formatRecord(l, 996, &out, W(c.message).c_str());
        EXPECT_EQ(out, W(c.expected));
        // The returned length includes the line end but no terminator.
        EXPECT_EQ(n, static_cast<int>(W(c.expected).size()));
    }
}

TEST_F(LogFormatTest, NameFieldIsSixteenCharactersAndABlankSeparatesTheMessage) {
    logger& l = core::log::defaultLogger();
    l.m_format = core::log::LOG_PREFIX_NAME;
    WText out;
    // 16 for the padded name, 1 for the bar, 1 for the blank, 3 for the message and 2 for CR LF
    // make 23.
    EXPECT_EQ(logtest::formatRecord(l, 996, &out, CORE_WTEXT("abc")), 23);
    EXPECT_EQ(out, W(u"ORVOLOG         | abc\r\n"));
}

// Reads the clock when called, so the result fits a record only if the clock does not move in
// between. The number is right-aligned in ten places: 1234567 would get three blanks in front.
std::u16string ticksField() {
    char text[32];
    snprintf(text, sizeof text, "TC =%10d|", static_cast<int>(GetTickCount()));
    // Widens character by character, which is enough because the text is plain ASCII.
    return std::u16string(text, text + strlen(text));
}

// Must run on the thread that formats the record. The width of 8 includes the "0X" that '#' adds,
// so an id of 0x1234 would print as two blanks and 0X1234.
std::u16string threadField() {
    char text[32];
    snprintf(text, sizeof text, ">TID=%#8X|", static_cast<unsigned>(GetCurrentThreadId()));
    return std::u16string(text, text + strlen(text));
}

TEST_F(LogFormatTest, FieldsComeInTheirFixedOrderWhateverTheBitValues) {
    struct Case {
        const char* name;
        unsigned int format;
        std::u16string prefix;
    };
    platform::advanceClock(1234567);
    const Case cases[] = {
        {"level", 0x80, u"<4>|"},
        {"thread text", 0x04, u"[MAIN-THR  ]|"},
        {"thread id", 0x08, threadField()},
        {"ticks", 0x02, ticksField()},
        {"level before ticks", 0x82, u"<4>|" + ticksField()},
        {"all", 0x9E, u"<4>|[MAIN-THR  ]|" + threadField() + u"ORVOLOG         |" + ticksField()},
        {"other bits add nothing", 0x61, u""},
    };
    logger& l = core::log::defaultLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l.m_format = c.format;
        WText out;
        const std::u16string expected = c.prefix.empty() ? u"abc\r\n" : c.prefix + u" abc\r\n";
        logtest::formatRecord(l, 996, &out, CORE_WTEXT("abc"));
        EXPECT_EQ(out, W(expected.c_str()));
    }
}

// The bar follows the sixteenth letter directly, so a long name cannot shift the fields behind it.
TEST_F(LogFormatTest, NameIsCutToSixteenCharacters) {
    logger l(CORE_WTEXT("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);
    l.m_format = core::log::LOG_PREFIX_NAME;
    WText out;
    logtest::formatRecord(l, 996, &out, CORE_WTEXT("m"));
    EXPECT_EQ(out, W(u"ABCDEFGHIJKLMNOP| m\r\n"));
}

TEST_F(LogFormatTest, MessageLongerThanTheRoomIsCutAndEndsInCrLf) {
    logger& l = core::log::defaultLogger();
    const std::u16string message = logtest::pattern(1200);
    WText out;
    // 994 characters of the message plus CR LF fill the 996 exactly.
    EXPECT_EQ(logtest::formatRecord(l, 996, &out, CORE_WTEXT("%s"), W(message.c_str()).c_str()),
              996);
    EXPECT_EQ(out, W((message.substr(0, 994) + u"\r\n").c_str()));

    // With a prefix the cut falls at the same place of the buffer.
    l.m_format = core::log::LOG_PREFIX_LEVEL;
    EXPECT_EQ(logtest::formatRecord(l, 996, &out, CORE_WTEXT("%s"), W(message.c_str()).c_str()),
              996);
    // The prefix and its blank take 5 characters, so 989 are left for the message: 5 + 989 + 2 =
    // 996.
    EXPECT_EQ(out, W((u"<4>| " + message.substr(0, 989) + u"\r\n").c_str()));
}

TEST_F(LogFormatTest, SmallCapacities) {
    struct Case {
        int capacity;
        const char16_t* message;
        const char16_t* expected;
    };
    const Case cases[] = {
        {6, u"abc", u"abc\r\n"},  // more than two characters of room left
        {5, u"abc", u"a\r\n"},    // exactly two left: the body gives way
        {10, u"abcdefghijkl", u"abcdefgh\r\n"},
        {2, u"abcdefghijkl", u"\r\n"},
    };
    logger& l = core::log::defaultLogger();
    const LONG before = core::log::g_assertFailureCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        WText out;
        logtest::formatRecord(l, c.capacity, &out, W(c.message).c_str());
        EXPECT_EQ(out, W(c.expected));
    }
    EXPECT_EQ(core::log::g_assertFailureCount, before);
}

// With room for one character the body is just "a", too short to give up two for CR LF. The
// assertion reports this, and the text is returned without a line end.
TEST_F(LogFormatTest, BufferFilledByLessThanTwoCharactersReportsThePinnedLine) {
    logger& l = core::log::defaultLogger();
    const LONG before = core::log::g_assertFailureCount;
    WText out;
    EXPECT_EQ(logtest::formatRecord(l, 1, &out, CORE_WTEXT("abc")), 1);
    EXPECT_EQ(out, W(u"a"));
    EXPECT_EQ(core::log::g_assertFailureCount, before + 1);
    ASSERT_FALSE(debugOutput().empty());
    // Path and line number are fixed text here, so this expectation does not follow when the
    // assertion moves within log.cpp.
    EXPECT_EQ(debugOutput()[0],
              W(u"\r\noak/src/core/util/log.cpp(549) : CORE_ASSERT COND 'bodyCount >= 2' failed "
                u"in function 'core::log::logger_manager::log_var_output_formater'\r\n"));
}

}  // namespace
