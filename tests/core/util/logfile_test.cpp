// The log file output on the unit's file system: opening with rotation of three generations,
// the byte order mark, the flush pattern with and without error records, the cut back at the
// size limit, and no file at all when the executable's path has no ".exe".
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

// Path below the temporary root. The code under test knows the same file as
// "\Windows\wceload.log".
const char* const kLogFile = "Windows/wceload.log";
// The mark for little-endian UTF-16, matching the utf16le text the tests append to it.
const std::vector<unsigned char> kByteOrderMark = {0xFF, 0xFE};

// Takes the first part by value, so constants such as kByteOrderMark can be extended without being
// changed.
std::vector<unsigned char> join(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// For files seeded with plain 8-bit text, which are compared byte for byte after a rotation.
std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Runs each test with the file output switched on and a temporary directory as the unit's file
// system. Tests seed files, set the path or arm faults first and only then ask for a logger,
// because that first access opens the file.
class LogFileTest : public logtest::LoggingTest {
protected:
    void SetUp() override {
        logtest::LoggingTest::SetUp();
        // Has to come before the first logger is asked for, since the loggers are built from these
        // defaults.
        useDefaults(logtest::defaults(core::log::LOG_OUTPUT_DEBUGGER | core::log::LOG_OUTPUT_FILE));
    }
    void TearDown() override {
        logtest::LoggingTest::TearDown();
        // One test changes the path, and the log file's name is derived from it, so the usual one
        // is put back for whatever runs next.
        platform::setExecutablePath("\\Windows\\wceload.exe");
    }

    // A member, so it is created before SetUp and removed only after TearDown has finished with
    // the logging.
    logtest::TempRoot root;
};

// Opening does not wait for a record: merely asking for the logger creates the file.
TEST_F(LogFileTest, ManagerOpensTheFileAtOnceWithTheByteOrderMark) {
    EXPECT_FALSE(root.exists(kLogFile));
    logger& l = core::log::defaultLogger();
    EXPECT_EQ(root.read(kLogFile), kByteOrderMark);
    EXPECT_EQ(W(core::log::getLoggerManager()->m_fileName.getString()),
              W(u"\\Windows\\wceload.log"));

    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    CORE_LOG_ERROR(l, CORE_WTEXT("failed %d"), 7);
    EXPECT_EQ(root.read(kLogFile), join(kByteOrderMark, logtest::utf16le(u"abc\r\nfailed 7\r\n")));
    // Counts bytes, not characters, and leaves out the mark: "abc\r\n" is 5 characters or 10
    // bytes, "failed 7\r\n" is 10 characters or 20 bytes.
    EXPECT_EQ(core::log::getLoggerManager()->m_bytesWritten, 30);
    // The debugger output still gets every record.
    EXPECT_EQ(debugOutput().size(), 2u);
}

// With all three names taken, the content "third" is dropped, the other two move up and a new file
// starts with just its mark.
TEST_F(LogFileTest, StartingWithTwoGenerationsPresentTheyMoveUpOne) {
    root.write("Windows/wceload.log", "first");
    root.write("Windows/wceload2.log", "second");
    root.write("Windows/wceload3.log", "third");
    core::log::defaultLogger();
    EXPECT_EQ(root.read("Windows/wceload3.log"), bytes("second"));
    EXPECT_EQ(root.read("Windows/wceload2.log"), bytes("first"));
    EXPECT_EQ(root.read(kLogFile), kByteOrderMark);
}

// A generation that did not exist is not created: no third file may appear.
TEST_F(LogFileTest, StartingWithOneGenerationItBecomesTheSecond) {
    root.write("Windows/wceload.log", "first");
    core::log::defaultLogger();
    EXPECT_EQ(root.read("Windows/wceload2.log"), bytes("first"));
    EXPECT_FALSE(root.exists("Windows/wceload3.log"));
    EXPECT_EQ(root.read(kLogFile), kByteOrderMark);
}

// The log's name comes from replacing ".exe". If the path were used unchanged, the log would be
// the program itself, so the program and the name its second generation would have are seeded to
// show that both stay untouched.
TEST_F(LogFileTest, WithoutExeInThePathNoFileIsWrittenRenamedOrDeleted) {
    // Must be set before the logger is asked for, because the name is worked out at that point.
    platform::setExecutablePath("\\Windows\\wceload");
    root.write("Windows/wceload", "the program");
    root.write("Windows/wceload2", "other");
    logger& l = core::log::defaultLogger();
    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    EXPECT_EQ(root.read("Windows/wceload"), bytes("the program"));
    EXPECT_EQ(root.read("Windows/wceload2"), bytes("other"));
    EXPECT_FALSE(root.exists(kLogFile));
    EXPECT_EQ(core::log::getLoggerManager()->m_file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(debugOutput(), std::vector<WText>{W(u"abc\r\n")});
}

// Which of the next count file writes flushed the file.
std::vector<int> flushedWrites(logger& l, int count, int errorAt = -1) {
    std::vector<int> flushed;
    // Counts from 1, so the results read as positions and the default errorAt of -1 matches no
    // write.
    for (int i = 1; i <= count; ++i) {
        const unsigned long before = platform::fileCallCount(platform::FileCall::Flush);
        if (i == errorAt) {
            CORE_LOG_ERROR(l, CORE_WTEXT("error %d"), i);
        } else {
            CORE_LOG_INFO(l, CORE_WTEXT("info %d"), i);
        }
        // Any change in the flush count marks the write, whether it caused one flush or several.
        if (platform::fileCallCount(platform::FileCall::Flush) != before) flushed.push_back(i);
    }
    return flushed;
}

// Ten writes go by unflushed, the eleventh flushes and the count starts again; write 34 is the
// first of the next round.
TEST_F(LogFileTest, WithoutErrorRecordsEveryEleventhWriteIsFlushed) {
    logger& l = core::log::defaultLogger();
    EXPECT_EQ(flushedWrites(l, 34), (std::vector<int>{11, 22, 33}));
}

// The error at 4 flushes itself and writes 5 to 8. After that the ordinary count begins anew: 9 to
// 18 are ten unflushed writes, and 19 flushes.
TEST_F(LogFileTest, AnErrorRecordAndTheNextFourWritesAreFlushed) {
    logger& l = core::log::defaultLogger();
    EXPECT_EQ(flushedWrites(l, 20, 4), (std::vector<int>{4, 5, 6, 7, 8, 19}));
    EXPECT_NE(l.m_flags & core::log::LOG_FLUSHED, 0u);
}

// The error goes through one logger and the four flushed writes that follow through the other, so
// the counts are not kept per logger. Ten unflushed writes, 5 to 14, then lead to the flush at 15.
TEST_F(LogFileTest, ErrorRecordOnAnotherLoggerSharesTheCounters) {
    logger& orvolog = core::log::defaultLogger();
    logger& always = core::log::alwaysLogger();
    CORE_LOG_ERROR(always, CORE_WTEXT("error"));
    EXPECT_EQ(flushedWrites(orvolog, 16), (std::vector<int>{1, 2, 3, 4, 15}));
}

TEST_F(LogFileTest, PastTheSizeLimitTheFileIsCutBackInPlace) {
    useDefaults(
        logtest::defaults(core::log::LOG_OUTPUT_DEBUGGER | core::log::LOG_OUTPUT_FILE, 100));
    logger& l = core::log::defaultLogger();
    core::log::logger_manager* manager = core::log::getLoggerManager().get();
    for (int i = 0; i < 10; ++i) CORE_LOG_INFO(l, CORE_WTEXT("abc"));  // 10 bytes each
    EXPECT_EQ(manager->m_bytesWritten, 100);
    EXPECT_EQ(root.read(kLogFile).size(), 102u);

    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    const std::vector<unsigned char> truncated =
        join(kByteOrderMark, logtest::utf16le(u"*** LOG FILE TRUNCATED ****\n"));
    EXPECT_EQ(root.read(kLogFile), truncated);
    EXPECT_EQ(manager->m_bytesWritten, 0);

    CORE_LOG_INFO(l, CORE_WTEXT("def"));
    EXPECT_EQ(root.read(kLogFile), join(truncated, logtest::utf16le(u"def\r\n")));
    EXPECT_EQ(manager->m_bytesWritten, 10);
}

// If the rename fails, the old records are kept. New ones follow them, with no second byte order
// mark in between.
TEST_F(LogFileTest, OldFileThatCannotBeMovedAwayIsAppendedTo) {
    const std::vector<unsigned char> old = join(kByteOrderMark, logtest::utf16le(u"old\r\n"));
    root.write(kLogFile, std::string(old.begin(), old.end()));
    // Armed before the first access, when the rotation takes place, and cleared straight after it.
    platform::failFileCall(platform::FileCall::Move, 1, true);
    logger& l = core::log::defaultLogger();
    platform::clearFileFaults();
    CORE_LOG_INFO(l, CORE_WTEXT("new"));
    EXPECT_EQ(root.read(kLogFile), join(old, logtest::utf16le(u"new\r\n")));
}

// Logging goes on without the file, leaving neither a handle nor a file name behind.
TEST_F(LogFileTest, FileThatCannotBeCreatedLeavesTheDebuggerOutput) {
    platform::failFileCall(platform::FileCall::Create, 1, true);
    logger& l = core::log::defaultLogger();
    // The fault is gone before the record is written, so the missing file below shows that a
    // record does not try to open it again.
    platform::clearFileFaults();
    EXPECT_EQ(core::log::getLoggerManager()->m_file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(core::log::getLoggerManager()->m_fileName.getLength() == 0);
    CORE_LOG_ERROR(l, CORE_WTEXT("abc"));
    EXPECT_FALSE(root.exists(kLogFile));
    EXPECT_EQ(debugOutput(), std::vector<WText>{W(u"abc\r\n")});
    // The file output still marks the error record as handled.
    EXPECT_NE(l.m_flags & core::log::LOG_FLUSHED, 0u);
    EXPECT_EQ(core::log::getLoggerManager()->m_bytesWritten, 0);
}

// Each record is 6 characters or 12 bytes, so the count is 24 although only the second one reached
// the file.
TEST_F(LogFileTest, FailedWriteIsCountedInFull) {
    logger& l = core::log::defaultLogger();
    // Armed after the file was opened, so the record is hit and not the byte order mark.
    platform::failFileCall(platform::FileCall::Write, 1);
    CORE_LOG_INFO(l, CORE_WTEXT("lost"));
    CORE_LOG_INFO(l, CORE_WTEXT("kept"));
    platform::clearFileFaults();
    EXPECT_EQ(core::log::getLoggerManager()->m_bytesWritten, 24);
    EXPECT_EQ(root.read(kLogFile), join(kByteOrderMark, logtest::utf16le(u"kept\r\n")));
}

TEST_F(LogFileTest, FileIsClosedAndFlushedWhenTheLibraryUnloads) {
    logger& l = core::log::defaultLogger();
    CORE_LOG_INFO(l, CORE_WTEXT("abc"));
    core::crt::terminate();
    EXPECT_EQ(root.read(kLogFile), join(kByteOrderMark, logtest::utf16le(u"abc\r\n")));
    // Brings the library up again for the fixture's teardown and the tests after it.
    core::crt::initialise();
}

}  // namespace
