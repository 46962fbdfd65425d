// The entry module in-process: the library entry routine for each reason, with the logger on
// and off, and the setup functions' constant results.
#include "tovrel/tovrelcab.h"

#include <gtest/gtest.h>

#include "core/util/log.h"
#include "platform/host.h"
#include "platform/module.h"
#include "platform/testhooks.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"

namespace {

using testsupport::W;
using testsupport::WText;

// Calls DllMain and the setup functions directly and judges them by the two traces they leave: the
// texts on the debugger output and the platform's record of thread notifications being switched
// off. The fixture clears that record before each test, so the expected counts 0 and 1 are
// absolute. Tests that change the default logger's bits work on its shared m_flags and put the
// saved value back themselves. Install_Exit is the one setup function here that must write
// records, because it runs the notification between its own two.
class TovrelCabTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        platform::resetThreadLibraryCallsRecord();
    }
    std::vector<WText> records() const {
        return capture.texts(platform::DebugChannel::DebugOutput);
    }
    int module_ = 0;
    // The address of module_ serves as the handle, so a test can recognise the very value that
    // DllMain passes on. The content of the int plays no part.
    HANDLE module() { return &module_; }
};

const WText kAttach = W(u"TovrelCab:: DllMain DLL_PROCESS_ATTACH...\r\n");
const WText kDetach = W(u"TovrelCab:: DllMain DLL_PROCESS_DETACH...\r\n");

TEST_F(TovrelCabTest, AttachLogsThenSwitchesThreadNotificationsOff) {
    EXPECT_EQ(DllMain(module(), DLL_PROCESS_ATTACH, nullptr), TRUE);
    // The text brings its own line end: the formatter adds none.
    EXPECT_EQ(records(), std::vector<WText>{kAttach});
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
    EXPECT_EQ(platform::lastThreadLibraryCallsModule(), module());
}

// How many times thread notifications had been switched off when each debugger text arrived.
struct DisableCountAtEachText {
    std::vector<int> counts;
    // Static because setDebugSink takes a plain function; the object comes back through context.
    // Texts on other channels are skipped, so counts gets one entry for each debugger output text.
    static void sink(void* context, platform::DebugChannel channel, const WCHAR*) {
        if (channel == platform::DebugChannel::DebugOutput)
            static_cast<DisableCountAtEachText*>(context)->counts.push_back(
                platform::threadLibraryCallsDisabled());
    }
};

TEST_F(TovrelCabTest, AttachRecordIsWrittenBeforeThreadNotificationsGoOff) {
    DisableCountAtEachText seen;
    platform::setDebugSink(&DisableCountAtEachText::sink, &seen);
    DllMain(module(), DLL_PROCESS_ATTACH, nullptr);
    // The sink still points at the local seen, so it is unhooked before seen goes out of scope.
    platform::setDebugSink(nullptr, nullptr);
    // A single 0 shows both that exactly one text arrived and that nothing had been switched off
    // by then. The opposite order would give 1.
    EXPECT_EQ(seen.counts, std::vector<int>{0});
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
}

TEST_F(TovrelCabTest, DetachLogsOnly) {
    EXPECT_EQ(DllMain(module(), DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(records(), std::vector<WText>{kDetach});
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 0);
}

TEST_F(TovrelCabTest, OtherReasonsDoNothingAndReturnTrue) {
    // The defined reasons are 0 to 3, so 4 and 0xFFFFFFFF check values outside the range beside
    // the two thread reasons.
    const DWORD reasons[] = {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 4, 0xFFFFFFFFu};
    for (DWORD reason : reasons) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(DllMain(module(), reason, nullptr), TRUE);
    }
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 0);
}

TEST_F(TovrelCabTest, WithoutTheInfoLevelTheEntryRoutineWritesNothingButActsTheSame) {
    const unsigned int offFlags[] = {core::log::LOG_DISABLED, core::log::LOG_LEVEL_INFO};
    for (unsigned int off : offFlags) {
        SCOPED_TRACE(off);
        capture.clear();
        // Both passes attach once. Without this reset the second pass would end with a count of 2
        // instead of 1.
        platform::resetThreadLibraryCallsRecord();
        core::log::logger& log = core::log::defaultLogger();
        const unsigned int saved = log.m_flags;
        // The two ways to silence the record work in opposite directions: LOG_DISABLED silences
        // when it is set, LOG_LEVEL_INFO when it is cleared.
        if (off == core::log::LOG_DISABLED)
            log.m_flags |= off;
        else
            log.m_flags &= ~off;
        EXPECT_EQ(DllMain(module(), DLL_PROCESS_ATTACH, nullptr), TRUE);
        EXPECT_EQ(DllMain(module(), DLL_PROCESS_DETACH, nullptr), TRUE);
        log.m_flags = saved;
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
    }
}

TEST_F(TovrelCabTest, SetupFunctionsWithoutWorkReturnZeroWhateverTheyArePassed) {
    int window = 0;
    const WText folder = W(u"\\Program Files\\Tovrel");
    const WCHAR* folders[] = {nullptr, folder.c_str()};
    for (const WCHAR* dir : folders) {
        // BOOL is an integer type, so 7 checks a true value that is not equal to TRUE.
        for (BOOL flag : {FALSE, TRUE, 7}) {
            // One call is compared with the named constant and the next with a plain 0, which also
            // pins the constant's value to 0.
            EXPECT_EQ(Install_Init(nullptr, flag, !flag, dir), codeINSTALL_INIT_CONTINUE);
            EXPECT_EQ(Install_Init(&window, flag, flag, dir), 0);
        }
        EXPECT_EQ(Uninstall_Init(&window, dir), codeUNINSTALL_INIT_CONTINUE);
        EXPECT_EQ(Uninstall_Init(nullptr, dir), 0);
    }
    EXPECT_EQ(Uninstall_Exit(nullptr), codeUNINSTALL_EXIT_DONE);
    EXPECT_EQ(Uninstall_Exit(&window), 0);
    EXPECT_TRUE(records().empty());
}

TEST_F(TovrelCabTest, InstallExitRunsTheNotificationBetweenItsRecordsAndReturnsZero) {
    // Failed items reported by the installer change nothing.
    EXPECT_EQ(Install_Exit(nullptr, W(u"\\Program Files\\Tovrel").c_str(), 1, 2, 3, 4, 5),
              codeINSTALL_EXIT_DONE);
    const std::vector<WText> texts = records();
    // With at least four records, index 1 and size - 2 are in range and the four checks below look
    // at four different records.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), W(u"TovrelCab:: install_exit: entering...\r\n"));
    EXPECT_EQ(texts[1], W(u"TovrelHelper:: notifyUser: entering...\r\n"));
    EXPECT_EQ(texts[texts.size() - 2], W(u"TovrelHelper:: notifyUser: leaving...\r\n"));
    EXPECT_EQ(texts.back(), W(u"TovrelCab:: install_exit: leaving...\r\n"));
}

TEST_F(TovrelCabTest, InstallExitRecordsAreProgressRecords) {
    const WText kEntering = W(u"TovrelCab:: install_exit: entering...\r\n");
    const WText kLeaving = W(u"TovrelCab:: install_exit: leaving...\r\n");
    core::log::logger& log = core::log::defaultLogger();
    const unsigned int saved = log.m_flags;

    // The other levels keep their state, so the notification may still write. The loop therefore
    // looks for the two texts instead of expecting an empty list.
    log.m_flags = saved & ~core::log::LOG_LEVEL_INFO;
    Install_Exit(nullptr, nullptr, 0, 0, 0, 0, 0);
    for (const WText& text : records()) {
        EXPECT_NE(text, kEntering);
        EXPECT_NE(text, kLeaving);
    }

    capture.clear();
    // Only the info level is on. The notification's own entering and leaving records are trace
    // records, so the first and last texts must be those of Install_Exit.
    log.m_flags = core::log::LOG_FLUSHED | core::log::LOG_LEVEL_INFO;
    Install_Exit(nullptr, nullptr, 0, 0, 0, 0, 0);
    const std::vector<WText> texts = records();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), kEntering);
    EXPECT_EQ(texts.back(), kLeaving);
    log.m_flags = saved;
}

}  // namespace
