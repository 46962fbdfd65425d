// The command-line conventions that every host program shares: --version, --help, a bad option
// answered with one line and a pointer to --help (exit 64), a number out of its range called so,
// in the --opt=value form. One table over all the programs, so that a program that drifts from
// the others fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/version.h"
#include "support/programrun.h"

namespace {

struct ProgramRow {
    const char* name;
    const char* path;
    std::vector<std::string> outOfRange;  // arguments with a number past its range
    const char* outOfRangeLine;           // the first line of the answer
};

const ProgramRow kPrograms[] = {
    {"tovrel-install", TOVREL_TOVREL_INSTALL_PATH, {"--result=4294967296"},
     "tovrel-install: --result: '4294967296' is out of range (0 to 4294967295)"},
    {"imsim", TOVREL_IMSIM_PATH, {"--delay=99999999999999"},
     "imsim: --delay: '99999999999999' is out of range (0 to 3600000)"},
    {"evmd", TOVREL_EVMD_PATH, {"--busy-poll-us=99999"},
     "evmd: --busy-poll-us: '99999' is out of range (0 to 10000)"},
    {"evmspy", TOVREL_EVMSPY_PATH, {"--count=99999999999999999999"},
     "evmspy: --count: '99999999999999999999' is out of range (1 to 18446744073709551615)"},
    {"evmreplay", TOVREL_EVMREPLAY_PATH, {"--count=99999999999999999999", "capture.pcapng"},
     "evmreplay: --count: '99999999999999999999' is out of range (1 to 18446744073709551615)"},
    {"mkprompts", TOVREL_MKPROMPTS_PATH, {}, nullptr},
};

evmdtest::ProgramRun run(const ProgramRow& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // No default bus of this user's is ever reached: every answer comes before it.
    return evmdtest::runProgram(argv, {"XDG_RUNTIME_DIR=/nonexistent"}, 20000);
}

TEST(ConventionsTest, EveryProgramAnswersTheSameWay) {
    for (const ProgramRow& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string name = program.name;
        const std::string tryHelp = "Try '" + name + " --help'.\n";

        const evmdtest::ProgramRun version = run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, name + " (tovrel) " TOVREL_VERSION "\n");
        EXPECT_EQ(version.err, "");

        const evmdtest::ProgramRun help = run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("64"), std::string::npos) << help.out;  // the exit codes listed
        EXPECT_EQ(help.err, "");

        const evmdtest::ProgramRun unknown = run(program, {"--no-such-option"});
        EXPECT_EQ(unknown.exitCode, 64);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err, name + ": unknown option '--no-such-option'\n" + tryHelp);

        const evmdtest::ProgramRun stray = run(program, {"-Z"});
        EXPECT_EQ(stray.exitCode, 64);
        EXPECT_EQ(stray.err, name + ": unknown option '-Z'\n" + tryHelp);

        if (program.outOfRangeLine) {
            const evmdtest::ProgramRun range = run(program, program.outOfRange);
            EXPECT_EQ(range.exitCode, 64);
            EXPECT_EQ(range.out, "");
            EXPECT_EQ(range.err, std::string(program.outOfRangeLine) + "\n" + tryHelp);
        }
    }
}

}  // namespace
