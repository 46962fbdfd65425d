// The runtime as a scope (core::crt::Runtime) and the one line that a framework call makes when
// it finds no runtime: said once, before the call's own reports, and said again only after the
// runtime has been up once more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/crt.h"
#include "core/string/cstringex.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"
#include "support/debugcapture.h"

namespace {

const char kAfterTerminate[] =
    "core::crt: the framework is used after core::crt::terminate(): its objects must be gone "
    "before the runtime ends\r\n";

TEST(RuntimeScope, StartsTheRuntimeForItsLifetimeAndLeavesOneItDidNotStart) {
    core::crt::terminate();  // from a runtime that is down
    {
        core::crt::Runtime runtime;
        EXPECT_TRUE(core::crt::initialised());
        core::CStringW text(CORE_WTEXT("up"));
        EXPECT_EQ(text.getLength(), 2);
        {
            core::crt::Runtime inner;
            EXPECT_TRUE(core::crt::initialised());
        }
        EXPECT_TRUE(core::crt::initialised()) << "the inner scope ended a runtime it did not start";
    }
    EXPECT_FALSE(core::crt::initialised());
}

// The texts of the debugger output, each as UTF-8.
std::vector<std::string> printed(const testsupport::DebugCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& record : capture.records()) texts.push_back(testsupport::toUtf8(record.text));
    return texts;
}

TEST(RuntimeScope, AStringAfterTheRuntimeEndedSaysSoOnceBeforeItsReports) {
    { core::crt::Runtime runtime; }
    {
        testsupport::DebugCapture capture;
        core::CStringW first;
        core::CStringW second(CORE_WTEXT("text"));
        EXPECT_TRUE(first.isEmpty());
        EXPECT_TRUE(second.isEmpty());
        const std::vector<std::string> texts = printed(capture);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), kAfterTerminate);
        size_t lines = 0;
        for (const std::string& text : texts) lines += text.find("core::crt:") != std::string::npos;
        EXPECT_EQ(lines, 1u);
        // The string's own report follows as it always reads.
        EXPECT_NE(capture.all().find("CORE_ASSERT COND 'pStringMgr != 0' failed"),
                  std::string::npos);
    }
    // Up again and down again: the next call without a runtime says it again.
    { core::crt::Runtime runtime; }
    testsupport::DebugCapture capture;
    core::CStringW again;
    const std::vector<std::string> texts = printed(capture);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), kAfterTerminate);
}

TEST(RuntimeScope, NothingIsSaidWhileTheRuntimeIsUp) {
    core::crt::Runtime runtime;
    testsupport::DebugCapture capture;
    // A string given no manager on purpose reports only its own assertion.
    core::CStringW none(static_cast<core::IStringMgr*>(nullptr));
    EXPECT_EQ(capture.all().find("core::crt:"), std::string::npos);
}

}  // namespace
