// The log writer: records cut into chunks of at most 255 characters with the split marker at
// the end of every chunk but the last, each chunk handed to every selected output.
#include <gtest/gtest.h>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "support/logtestsupport.h"

using core::log::logger;
using testsupport::W;
using testsupport::WText;

namespace {

// Sends generated text of a chosen length through the logging macro and compares the captured
// chunks with pieces cut from the same text. The lengths sit on the limits where one more
// character changes the number of chunks. Each test first sets the flags and outputs of the
// default logger that it relies on, since these decide whether a line end counts towards the
// length and where chunks go.
class LogWriterTest : public logtest::LoggingTest {};

TEST_F(LogWriterTest, RecordsAreCutIntoChunksWithTheSplitMarker) {
    struct Case {
        size_t length;
        std::vector<size_t> takes;  // message characters per chunk
    };
    // The marker has 8 characters, so a chunk that is not the last carries 255 - 8 = 247 of the
    // message, while the last may use all 255. Hence 256 gives 247 + 9, and 996 is 3 * 247 + 255.
    const Case cases[] = {
        {1, {1}},
        {255, {255}},
        {256, {247, 9}},
        {494, {247, 247}},
        {502, {247, 255}},
        {996, {247, 247, 247, 255}},
    };
    logger& l = core::log::defaultLogger();
    // A line end would add two characters and already split the record of 255.
    l.m_flags |= core::log::LOG_NO_LINE_END;
    l.m_outputs = core::log::LOG_OUTPUT_DEBUGGER | core::log::LOG_OUTPUT_CONSOLE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        capture.clear();
        const std::u16string record = logtest::pattern(c.length);
        CORE_LOG_INFO(l, CORE_WTEXT("%s"), W(record.c_str()).c_str());
        std::vector<WText> expected;
        size_t offset = 0;
        for (size_t i = 0; i < c.takes.size(); ++i) {
            std::u16string chunk = record.substr(offset, c.takes[i]);
            if (i + 1 < c.takes.size()) chunk += u"LOGSPLIT";
            offset += c.takes[i];
            expected.push_back(W(chunk.c_str()));
        }
        EXPECT_EQ(debugOutput(), expected);
        EXPECT_EQ(consoleOutput(), expected);
        for (const WText& chunk : debugOutput()) EXPECT_LE(chunk.size(), 255u);
    }
}

TEST_F(LogWriterTest, LineEndTravelsInTheLastChunk) {
    logger& l = core::log::defaultLogger();
    const std::u16string message = logtest::pattern(254);
    CORE_LOG_INFO(l, CORE_WTEXT("%s"), W(message.c_str()).c_str());
    // 254 characters and the line end make 256, so the second chunk holds 7 + 2.
    const std::vector<WText> expected = {
        W((message.substr(0, 247) + u"LOGSPLIT").c_str()),
        W((message.substr(247) + u"\r\n").c_str()),
    };
    EXPECT_EQ(debugOutput(), expected);
}

TEST_F(LogWriterTest, RecordLongerThanTheBufferGoesOutCut) {
    logger& l = core::log::defaultLogger();
    const std::u16string message = logtest::pattern(2000);
    CORE_LOG_INFO(l, CORE_WTEXT("%s"), W(message.c_str()).c_str());
    ASSERT_EQ(debugOutput().size(), 4u);
    // Three chunks take 741 characters; the last holds 253 and the line end, so 994 of the 2000
    // survive.
    EXPECT_EQ(debugOutput()[3], W((message.substr(741, 253) + u"\r\n").c_str()));
}

TEST_F(LogWriterTest, EmptyMessageWithoutLineEndWritesNothing) {
    logger& l = core::log::defaultLogger();
    l.m_flags |= core::log::LOG_NO_LINE_END;
    // With every output bit set, silence cannot come from a missing output.
    l.m_outputs = 0xFFFFFFFFu;
    CORE_LOG_INFO(l, CORE_WTEXT(""));
    EXPECT_TRUE(capture.records().empty());
}

}  // namespace
