// The ranges that imsim's --help states for its counts and its delay are the ones its parser
// holds them to: the help and the refusal of a value past the end say the same range.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

TEST(ImsimRangesTest, TheHelpStatesTheRangeThatTheParserApplies) {
    const evmdtest::ProgramRun help =
        evmdtest::runProgram({TOVREL_IMSIM_PATH, "--help"}, {}, 20000);
    ASSERT_EQ(help.exitCode, 0);
    const std::regex range(R"(\(([0-9]+) to ([0-9]+)\))");
    for (const char* option : {"--noise", "--malformed", "--delay"}) {
        SCOPED_TRACE(option);
        // The option's entry in the help: from its line to the next option's.
        const size_t at = help.out.find(std::string("  ") + option + " ");
        ASSERT_NE(at, std::string::npos) << help.out;
        const std::string entry = help.out.substr(at, help.out.find("\n  --", at + 1) - at);
        std::smatch stated;
        ASSERT_TRUE(std::regex_search(entry, stated, range)) << entry;

        const evmdtest::ProgramRun refused = evmdtest::runProgram(
            {TOVREL_IMSIM_PATH, std::string(option) + "=99999999999"}, {}, 20000);
        EXPECT_EQ(refused.exitCode, 64);
        std::smatch applied;
        ASSERT_TRUE(std::regex_search(refused.err, applied, range)) << refused.err;
        EXPECT_EQ(stated.str(), applied.str());
        EXPECT_EQ(stated[2].str(), std::string(option) == "--delay" ? "3600000" : "1000000");
    }
}

}  // namespace
