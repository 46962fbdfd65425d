// The loggers and the logging calls: the three accessors, the call-site pattern of the macros,
// the argument-count check of the log forms, and a logger left without a manager.
#include <gtest/gtest.h>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/logtestsupport.h"

using core::log::logger;
using testsupport::W;
using testsupport::WText;

namespace {

// The tests reach the loggers through their accessors, where the first call builds the logger and,
// if need be, the manager they all share. They then log through the macros or call log directly,
// and read the result from the captured debugger and console records, the allocation counts and
// the assertion counters. Flags and outputs are set directly on the logger to switch single
// features.
class LoggerTest : public logtest::LoggingTest {};

TEST_F(LoggerTest, AccessorsBuildTheThreeLoggersFromTheDefaults) {
    struct Case {
        // Kept as a function pointer, so the logger is built inside the loop and not with the
        // table.
        logger& (*accessor)();
        const char16_t* name;
        unsigned int flags;
    };
    // The loggers differ only in name and flags; outputs and format are the same for all three.
    const Case cases[] = {
        {&core::log::defaultLogger, u"ORVOLOG", 0x8C01800u},
        {&core::log::alwaysLogger, u"ALWAYS", 0x9FFFFFFu},
        {&core::log::soaLogger, u"SOA", 0x8C00800u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::toUtf8(W(c.name)));
        logger& l = c.accessor();
        EXPECT_EQ(W(l.m_name.getString()), W(c.name));
        EXPECT_EQ(l.m_flags, c.flags);
        EXPECT_EQ(l.m_outputs, 1u);
        EXPECT_EQ(l.m_format, 0u);
        EXPECT_EQ(l.m_manager.get(), core::log::getLoggerManager().get());
    }
    // Building the loggers must not write anything itself.
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoggerTest, SecondAccessReturnsTheSameLoggerAndRegistersNothingMore) {
    logger& first = core::log::defaultLogger();
    core::log::logger_manager* manager = core::log::getLoggerManager().get();
    ASSERT_NE(manager, nullptr);
    // Taken after the first access, so a second registration would show as one more reference.
    const LONG references = first.m_manager.getRefCount();

    // Leaves the blocks allocated for building the logger out of the count.
    platform::resetAllocationCounts();
    logger& second = core::log::defaultLogger();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Any), 0u);
    EXPECT_EQ(first.m_manager.getRefCount(), references);
    EXPECT_EQ(manager->m_loggers.size(), 1u);
}

TEST_F(LoggerTest, OneManagerServesAllLoggersAndEachIsInItsTable) {
    core::log::defaultLogger();
    core::log::alwaysLogger();
    core::log::soaLogger();
    core::log::logger_manager* manager = core::log::getLoggerManager().get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->m_loggers.size(), 3u);
    // The process-wide pointer and one copy per logger.
    EXPECT_EQ(core::log::getLoggerManager().getRefCount(), 4);
}

// The manager's table is keyed by name, so a second logger called "ORVOLOG" replaces the entry and
// the size stays 1.
TEST_F(LoggerTest, LoggerAddedUnderAnExistingNameTakesThePlaceOfTheFirst) {
    logger& orvolog = core::log::defaultLogger();
    core::log::logger_manager* manager = core::log::getLoggerManager().get();
    ASSERT_NE(manager, nullptr);
    logger twin(CORE_WTEXT("ORVOLOG"), 0);
    manager->addLogger(twin);
    EXPECT_EQ(manager->m_loggers.size(), 1u);
    auto entry = manager->m_loggers.lookup(orvolog.m_name);
    ASSERT_NE(entry, manager->m_loggers.end());
    // The table holds the logger's address and not a copy, which is what makes this comparison
    // possible.
    EXPECT_EQ(entry->second, &twin);
}

// Log records use the debug output channel; the debug print channel, where assertions and dumps
// appear, and the console stay empty.
TEST_F(LoggerTest, InfoRecordReachesTheDebuggerOutputWithLineEnd) {
    CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("TovrelCab:: install_exit: entering..."));
    ASSERT_EQ(debugOutput().size(), 1u);
    EXPECT_EQ(debugOutput()[0], W(u"TovrelCab:: install_exit: entering...\r\n"));
    EXPECT_TRUE(debugPrints().empty());
    EXPECT_TRUE(consoleOutput().empty());
}

TEST_F(LoggerTest, ArgumentsAreFormattedAsIntegersAndTexts) {
    const unsigned short* name = CORE_WTEXT("Tovrel");
    const unsigned int value = 0xC0DEu;
    const int negative = -12;
    CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("X:: y: %s 0x%x %d"), name, value,
                   negative);
    ASSERT_EQ(debugOutput().size(), 1u);
    EXPECT_EQ(debugOutput()[0], W(u"X:: y: Tovrel 0xc0de -12\r\n"));
}

// The form without arguments has a quiet rule of its own: a conversion with nothing to fill it
// makes log return false, and no assertion is reported, unlike in the forms with arguments below.
TEST_F(LoggerTest, ZeroArgumentCallWithAConversionWritesNothingAndReportsNothing) {
    const LONG internalBefore = core::log::g_internalAssertFailureCount;
    EXPECT_FALSE(core::log::defaultLogger().log(CORE_WTEXT("value %d")));
    CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("value %d"));
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(core::log::g_internalAssertFailureCount, internalBefore);
}

// A wrong count is refused before any output: log returns false, and one internal assertion is the
// only thing recorded.
TEST_F(LoggerTest, WrongArgumentCountReportsThePinnedLineAndWritesNothing) {
    struct Case {
        int arguments;
        bool (*call)(logger&);
        // The lambdas capture nothing, so they convert to plain function pointers.
        int line;
    };
    // Covers both directions: "none" has no conversion for its 1 argument, while "%d %d %d %d" has
    // 4 for 3 arguments. Each form has its own check, hence a line number per row. These numbers
    // are fixed text and must be updated when the checks move within log.h.
    const Case cases[] = {
        {1, [](logger& l) { return l.log(CORE_WTEXT("none"), 1); }, 509},
        {2, [](logger& l) { return l.log(CORE_WTEXT("value %d"), 1, 2); }, 528},
        {3, [](logger& l) { return l.log(CORE_WTEXT("%d %d %d %d"), 1, 2, 3); }, 546},
        {4, [](logger& l) { return l.log(CORE_WTEXT("%d"), 1, 2, 3, 4); }, 564},
        {6, [](logger& l) { return l.log(CORE_WTEXT("%d %d %d %d %d"), 1, 2, 3, 4, 5, 6); }, 602},
    };
    logger& l = core::log::defaultLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        capture.clear();
        const LONG internalBefore = core::log::g_internalAssertFailureCount;
        EXPECT_FALSE(c.call(l));
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].channel, platform::DebugChannel::DebugPrint);
        EXPECT_EQ(capture.records()[0].text,
                  testsupport::WFromUtf8("\r\nsdk/inc/core/util/log.h(" + std::to_string(c.line) +
                                         ") : CORE_INTERNAL_ASSERT COND 'check' failed in "
                                         "function 'core::log::logger::log'\r\n"));
        EXPECT_EQ(core::log::g_internalAssertFailureCount, internalBefore + 1);
    }
}

TEST_F(LoggerTest, MatchingCountsOfEveryFormWrite) {
    logger& l = core::log::defaultLogger();
    // "%%" is not counted as a conversion, so this format needs one argument and prints a single
    // percent sign.
    EXPECT_TRUE(l.log(CORE_WTEXT("100%% of %s"), CORE_WTEXT("abc")));
    EXPECT_TRUE(l.log(CORE_WTEXT("%d-%d"), 1, 2));
    EXPECT_TRUE(l.log(CORE_WTEXT("%d-%d-%d"), 1, 2, 3));
    EXPECT_TRUE(l.log(CORE_WTEXT("%d-%d-%d-%d"), 1, 2, 3, 4));
    EXPECT_TRUE(l.log(CORE_WTEXT("%d-%d-%d-%d-%d-%d"), 1, 2, 3, 4, 5, 6));
    const std::vector<WText> expected = {W(u"100% of abc\r\n"), W(u"1-2\r\n"), W(u"1-2-3\r\n"),
                                         W(u"1-2-3-4\r\n"), W(u"1-2-3-4-5-6\r\n")};
    EXPECT_EQ(debugOutput(), expected);
    EXPECT_TRUE(debugPrints().empty());
}

TEST(LogFormatArguments, CountsPercentSignsByTheRule) {
    struct Case {
        const char16_t* format;
        int count;
    };
    const Case cases[] = {
        {u"", 0},
        {u"plain", 0},
        {u"%d", 1},
        {u"%%", 0},
        {u"%d%%", 1},
        {u"%%%", 1},
        {u"%s %d %x", 3},
        {u"100%% of %s", 1},
        {u"%", 1},
        {u"%%%%", 0},
        {u"a%-10.10sb", 1},
        // Characters below the percent sign, and beyond 8 bits, between the signs.
        {u" !\"#$%d\t%%", 1},
        {u" %% %", 1},
        {u"\u00e9%d\u4e2d%%%", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::toUtf8(W(c.format)));
        EXPECT_EQ(core::log::logger_manager::countFormatArguments(W(c.format).c_str()), c.count);
    }
    EXPECT_EQ(core::log::logger_manager::countFormatArguments(nullptr), 0);
}

// A run of k percent signs is k / 2 literal signs and, for an odd k, the start of a conversion:
// the count is the number of conversions the print reads, before, after and between others.
TEST(LogFormatArguments, RunsOfPercentSignsCountAsThePrintReadsThem) {
    for (int k = 1; k <= 5; ++k) {
        const std::u16string run(static_cast<size_t>(k), u'%');
        const int odd = k % 2;
        struct Case {
            std::u16string format;
            int count;
        };
        const Case cases[] = {
            {run + u"s", odd},
            {run + u"d %s", odd + 1},
            {u"%d" + run + u"s", 1 + odd},
            {u"%d" + run, 1 + odd},
            {u"%s " + run + u"d %x", 2 + odd},
            {u"50" + run + u" done", odd},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testsupport::toUtf8(W(c.format.c_str())));
            EXPECT_EQ(core::log::logger_manager::countFormatArguments(W(c.format.c_str()).c_str()),
                      c.count);
        }
    }
}

// Calls whose formats hold runs of percent signs: a count that matches writes the record as the
// print reads the format, one that does not writes nothing (and the print never reads an
// argument that is not there).
TEST_F(LoggerTest, RunsOfPercentSignsPassTheCheckExactlyWhenTheArgumentsMatch) {
    logger& l = core::log::defaultLogger();
    const unsigned short* text = CORE_WTEXT("abc");
    EXPECT_TRUE(l.log(CORE_WTEXT("%d%%%s"), 7, text));
    EXPECT_TRUE(l.log(CORE_WTEXT("50%%%% done")));
    EXPECT_TRUE(l.log(CORE_WTEXT("%%%%%d|%%%%%%%s"), 3, text));
    EXPECT_TRUE(l.log(CORE_WTEXT("%%%s"), text));
    const std::vector<WText> expected = {W(u"7%abc\r\n"), W(u"50%% done\r\n"), W(u"%%3|%%%abc\r\n"),
                                         W(u"%abc\r\n")};
    EXPECT_EQ(debugOutput(), expected);
    EXPECT_TRUE(debugPrints().empty());

    capture.clear();
    const LONG internalBefore = core::log::g_internalAssertFailureCount;
    // Two conversions and no argument: the zero-argument form writes nothing and reports nothing.
    EXPECT_FALSE(l.log(CORE_WTEXT("%%%s%s")));
    CORE_LOG_INFO(l, CORE_WTEXT("%%%s%s"));
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(core::log::g_internalAssertFailureCount, internalBefore);
    // One conversion after a literal sign, called with none or two: reported, nothing written.
    EXPECT_FALSE(l.log(CORE_WTEXT("%%%d"), 1, 2));
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].channel, platform::DebugChannel::DebugPrint);
    EXPECT_TRUE(debugOutput().empty());
}

int g_evaluations = 0;
// Passed as a log argument to find out whether the macro evaluated it.
int evaluated() {
    ++g_evaluations;
    return 7;
}

// A call that is switched off must not evaluate its arguments, so side effects in them do not
// happen. With the info level off, only the trace and error calls run: 2 evaluations.
TEST_F(LoggerTest, LevelAndDisabledTestsComeBeforeAnything) {
    logger& l = core::log::defaultLogger();
    l.m_flags &= ~core::log::LOG_LEVEL_INFO;
    g_evaluations = 0;
    CORE_LOG_INFO(l, CORE_WTEXT("info %d"), evaluated());
    CORE_LOG_TRACE(l, CORE_WTEXT("trace %d"), evaluated());
    CORE_LOG_ERROR(l, CORE_WTEXT("error %d"), evaluated());
    EXPECT_EQ(g_evaluations, 2);
    EXPECT_EQ(debugOutput(), (std::vector<WText>{W(u"trace 7\r\n"), W(u"error 7\r\n")}));
    // The error site cleared LOG_FLUSHED; without the file output nothing sets it again.
    EXPECT_EQ(l.m_flags & core::log::LOG_FLUSHED, 0u);

    capture.clear();
    // The info level is turned on again so that LOG_DISABLED alone holds the calls back.
    // LOG_FLUSHED is set so that the check at the end can tell whether the disabled error call
    // cleared it.
    l.m_flags |= core::log::LOG_DISABLED | core::log::LOG_FLUSHED | core::log::LOG_LEVEL_INFO;
    g_evaluations = 0;
    CORE_LOG_INFO(l, CORE_WTEXT("info %d"), evaluated());
    CORE_LOG_ERROR(l, CORE_WTEXT("error %d"), evaluated());
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_TRUE(capture.records().empty());
    EXPECT_NE(l.m_flags & core::log::LOG_FLUSHED, 0u);
}

TEST_F(LoggerTest, DisabledCallAllocatesNothing) {
    logger& l = core::log::defaultLogger();
    // One real record first, so that anything set up once is not counted below.
    CORE_LOG_INFO(l, CORE_WTEXT("warm-up"));
    l.m_flags |= core::log::LOG_DISABLED;
    platform::resetAllocationCounts();
    CORE_LOG_INFO(l, CORE_WTEXT("disabled %d %s"), 1, CORE_WTEXT("text"));
    CORE_LOG_ERROR(l, CORE_WTEXT("disabled"));
    // Enables the logger again but takes the trace level away, so the second reason for skipping a
    // call is measured too.
    l.m_flags &= ~(core::log::LOG_DISABLED | core::log::LOG_LEVEL_TRACE);
    CORE_LOG_TRACE(l, CORE_WTEXT("level off %d"), 2);
    EXPECT_EQ(platform::allocationCount(platform::AllocKind::Any), 0u);
    // Only the warm-up record came through.
    EXPECT_EQ(debugOutput().size(), 1u);
}

TEST_F(LoggerTest, EnabledCallCostsOnlyThePrefixString) {
    logger& l = core::log::defaultLogger();
    CORE_LOG_INFO(l, CORE_WTEXT("warm-up"));
    // The prefix string's room is reserved once: every field fits without growing it. A logger
    // without fields (the built-in defaults, or bits that add none) makes no prefix string.
    const struct {
        unsigned int format;
        // Blocks expected from the private heap: 1 as soon as any field is printed, whether the
        // name alone (0x10) or all five fields (0x9E).
        unsigned long heapBlocks;
    } cases[] = {{0x00u, 0u}, {0x01u | 0x20u | 0x40u, 0u}, {0x10u, 1u}, {0x9Eu, 1u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        l.m_format = c.format;
        // Reset for each format, so that every count belongs to one record.
        platform::resetAllocationCounts();
        CORE_LOG_INFO(l, CORE_WTEXT("record %d"), 1);
        EXPECT_EQ(platform::allocationCount(platform::AllocKind::Global), 0u);
        EXPECT_EQ(platform::allocationCount(platform::AllocKind::PrivateHeap), c.heapBlocks);
    }
}

// The manager needs the first global block; without it the loggers have no manager.
TEST_F(LoggerTest, WithoutMemoryForTheManagerRecordsStillReachTheDebugger) {
    // Compared at the end to show that neither the failed start nor the logging left a global
    // block behind.
    const long outstanding = platform::outstandingGlobalBlocks();
    platform::failAllocation(platform::AllocKind::Global, 1, false);
    logger& l = core::log::defaultLogger();
    // Only the building of the manager is meant to fail; the record below has normal memory.
    platform::clearAllocationFaults();
    EXPECT_TRUE(core::log::getLoggerManager().isEmpty());
    EXPECT_TRUE(l.m_manager.isEmpty());
    // Turns on the file and network outputs as well, to show that they do not keep the debugger
    // and the console from getting the record when there is no manager.
    l.m_outputs = core::log::LOG_OUTPUT_DEBUGGER | core::log::LOG_OUTPUT_CONSOLE |
                  core::log::LOG_OUTPUT_FILE | core::log::LOG_OUTPUT_NETWORK;

    CORE_LOG_INFO(l, CORE_WTEXT("still here %d"), 5);
    EXPECT_EQ(debugOutput(), std::vector<WText>{W(u"still here 5\r\n")});
    EXPECT_EQ(consoleOutput(), std::vector<WText>{W(u"still here 5\r\n")});
    // The missing manager is noticed exactly once for this record, as a failed '_p != 0' check on
    // the debug print channel.
    ASSERT_EQ(debugPrints().size(), 1u);
    EXPECT_NE(testsupport::toUtf8(debugPrints()[0]).find("CORE_INTERNAL_ASSERT COND '_p != 0'"),
              std::string::npos);
    EXPECT_EQ(platform::outstandingGlobalBlocks(), outstanding);
}

TEST_F(LoggerTest, OutputMaskSelectsTheOutputs) {
    struct Case {
        unsigned int mask;
        size_t debugger;
        size_t console;
    };
    const Case cases[] = {
        {0x1u, 1, 0}, {0x2u, 0, 1},        {0x3u, 1, 1},        {0x0u, 0, 0},
        {0x8u, 0, 0}, {0x80000000u, 0, 0}, {0xFFFFFFFFu, 1, 1},
    };
    logger& l = core::log::defaultLogger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        capture.clear();
        l.m_outputs = c.mask;
        CORE_LOG_INFO(l, CORE_WTEXT("abc"));
        EXPECT_EQ(debugOutput().size(), c.debugger);
        EXPECT_EQ(consoleOutput().size(), c.console);
        for (const WText& t : consoleOutput()) EXPECT_EQ(t, W(u"abc\r\n"));
    }
}

}  // namespace
