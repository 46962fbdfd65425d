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
    const Case cases[] = {
        {1, {1}},          {255, {255}},      {256, {247, 9}},
        {494, {247, 247}}, {502, {247, 255}}, {996, {247, 247, 247, 255}},
    };
    logger& l = core::log::defaultLogger();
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

bool isHigh(unsigned short ch) { return ch >= 0xD800 && ch < 0xDC00; }
bool isLow(unsigned short ch) { return ch >= 0xDC00 && ch < 0xE000; }

// No lone half of a surrogate pair anywhere in the text.
bool validUtf16(const WText& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text.chars[i])) {
            if (i + 1 == text.size() || !isLow(text.chars[i + 1])) return false;
            ++i;
        } else if (isLow(text.chars[i])) {
            return false;
        }
    }
    return true;
}

// The chunks of one record: each at most 255 characters of valid UTF-16, every one but the last
// ending in the split marker; without the markers they join to the record.
void expectChunksJoinTo(const std::vector<WText>& chunks, const WText& record) {
    const WText marker = W(u"LOGSPLIT");
    WText joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        const WText& chunk = chunks[i];
        EXPECT_LE(chunk.size(), 255u);
        EXPECT_TRUE(validUtf16(chunk)) << chunk;
        WText text = chunk;
        if (i + 1 < chunks.size()) {
            ASSERT_GE(chunk.size(), marker.size());
            const WText end = W(chunk.c_str() + chunk.size() - marker.size(), marker.size());
            EXPECT_EQ(end, marker);
            text = W(chunk.c_str(), chunk.size() - marker.size());
        }
        joined = joined + text;
    }
    EXPECT_EQ(joined, record);
}

// A message of the given length (a..z) with one character beyond 16 bits, U+1F600, whose two
// halves stand at pairAt and pairAt + 1.
std::u16string withPairAt(size_t length, size_t pairAt) {
    std::u16string message = logtest::pattern(length);
    message[pairAt] = 0xD83D;
    message[pairAt + 1] = 0xDE00;
    return message;
}

// Around every place where a record is cut into chunks, the character beyond 16 bits at each
// position: a cut that would fall between its halves comes one character earlier.
TEST_F(LogWriterTest, ChunksNeverEndInsideASurrogatePair) {
    logger& l = core::log::defaultLogger();
    l.m_flags |= core::log::LOG_NO_LINE_END;
    for (size_t length : {300u, 600u, 996u}) {
        for (size_t boundary = 247; boundary < length; boundary += 247) {
            for (size_t pairAt = boundary - 3; pairAt <= boundary + 2 && pairAt + 1 < length;
                 ++pairAt) {
                SCOPED_TRACE(testing::Message() << "length " << length << ", pair at " << pairAt);
                capture.clear();
                const WText message = W(withPairAt(length, pairAt).c_str());
                CORE_LOG_INFO(l, CORE_WTEXT("%s"), message.c_str());
                expectChunksJoinTo(debugOutput(), message);
            }
        }
    }
    // The first cut, moved by one, moves the later ones with it.
    capture.clear();
    const WText message = W(withPairAt(996, 246).c_str());
    CORE_LOG_INFO(l, CORE_WTEXT("%s"), message.c_str());
    ASSERT_EQ(debugOutput().size(), 5u);
    EXPECT_EQ(debugOutput()[0].size(), 254u);
    EXPECT_EQ(debugOutput()[3].size(), 255u);
    EXPECT_EQ(debugOutput()[4], W(message.c_str() + 246 + 3 * 247, 9));
}

// A message that fills the record gives its last two characters to the line end; when those are
// the second half of a pair and the character after it, the whole pair gives way. A message cut
// by the record without a line end drops a first half left alone at its end.
TEST_F(LogWriterTest, TheLineEndOfAFullRecordNeverLeavesHalfAPair) {
    logger& l = core::log::defaultLogger();
    const std::u16string lineEnd = u"\r\n";
    for (bool withLineEnd : {true, false}) {
        if (withLineEnd) {
            l.m_flags &= ~core::log::LOG_NO_LINE_END;
        } else {
            l.m_flags |= core::log::LOG_NO_LINE_END;
        }
        for (size_t pairAt = 990; pairAt <= 997; ++pairAt) {
            SCOPED_TRACE(testing::Message()
                         << (withLineEnd ? "line end" : "no line end") << ", pair at " << pairAt);
            capture.clear();
            const std::u16string message = withPairAt(1000, pairAt);
            CORE_LOG_INFO(l, CORE_WTEXT("%s"), W(message.c_str()).c_str());
            std::u16string record;
            if (withLineEnd) {
                record = message.substr(0, pairAt == 993 ? 993 : 994) + lineEnd;
            } else {
                record = message.substr(0, pairAt == 995 ? 995 : 996);
            }
            expectChunksJoinTo(debugOutput(), W(record.c_str()));
        }
    }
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
