// The command-line conventions that every host program shares: --version, --help and -h, a bad
// option answered with one line and a pointer to --help (exit 64), a number out of its range
// called so, in the --opt=value form, an abbreviation that two options share refused with both
// named, and an answer that cannot be written (standard output on /dev/full) ending with 74. One
// table over all the programs, so that a program that drifts from the others fails here.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "common/version.h"
#include "support/programrun.h"

namespace {

struct ProgramRow {
    const char* name;
    const char* path;
    std::vector<std::string> outOfRange;  // arguments with a number past its range
    const char* outOfRangeLine;           // the first line of the answer
    const char* shared;                   // an abbreviation of two of its options
    const char* sharedLine;               // the first line of the answer
};

const ProgramRow kPrograms[] = {
    {"tovrel-install",
     TOVREL_TOVREL_INSTALL_PATH,
     {"--result=4294967296"},
     "tovrel-install: --result: '4294967296' is out of range (0 to 4294967295)",
     "--ro=x",
     "tovrel-install: option '--ro' is ambiguous: --root or --route-status"},
    {"imsim",
     TOVREL_IMSIM_PATH,
     {"--delay=99999999999999"},
     "imsim: --delay: '99999999999999' is out of range (0 to 3600000)",
     "--no",
     "imsim: option '--no' is ambiguous: --noise or --no-answer"},
    {"evmd",
     TOVREL_EVMD_PATH,
     {"--busy-poll-us=99999"},
     "evmd: --busy-poll-us: '99999' is out of range (0 to 10000)",
     "--s=1",
     "evmd: option '--s' is ambiguous: --socket or --stall-ms"},
    {"evmspy",
     TOVREL_EVMSPY_PATH,
     {"--count=99999999999999999999"},
     "evmspy: --count: '99999999999999999999' is out of range (1 to 18446744073709551615)",
     "--c",
     "evmspy: option '--c' is ambiguous: --class or --count"},
    {"evmreplay",
     TOVREL_EVMREPLAY_PATH,
     {"--count=99999999999999999999", "capture.pcapng"},
     "evmreplay: --count: '99999999999999999999' is out of range (1 to 18446744073709551615)",
     "--c",
     "evmreplay: option '--c' is ambiguous: --class or --count"},
    {"mkprompts",
     TOVREL_MKPROMPTS_PATH,
     {},
     nullptr,
     "--t",
     "mkprompts: option '--t' is ambiguous: --tone or --trust-root"},
};

evmdtest::ProgramRun run(const ProgramRow& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // No default bus of this user's is ever reached: every answer comes before it.
    return evmdtest::runProgram(argv, {"XDG_RUNTIME_DIR=/nonexistent"}, 20000);
}

// The program with standard output on /dev/full, which takes no write.
evmdtest::ProgramRun runIntoFullDevice(const ProgramRow& program,
                                       const std::vector<std::string>& arguments) {
    evmdtest::ProgramRun run;
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return run;
    hostutil::ChildOptions options(hostutil::ChildStream::descriptor,
                                   hostutil::ChildStream::capture);
    options.outFd = full;
    options.environment = {"XDG_RUNTIME_DIR=/nonexistent"};
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    hostutil::ChildProcess child;
    if (child.start(argv, options)) {
        run.exitCode = child.waitForExit(20000);
        run.err = child.output();
    }
    close(full);
    return run;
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

        // -h is --help.
        const evmdtest::ProgramRun shortHelp = run(program, {"-h"});
        EXPECT_EQ(shortHelp.exitCode, 0);
        EXPECT_EQ(shortHelp.out, help.out);
        EXPECT_EQ(shortHelp.err, "");
        EXPECT_NE(help.out.find("-h, --help"), std::string::npos) << help.out;

        // An answer that cannot be written is no success.
        for (const char* answer : {"--version", "--help"}) {
            SCOPED_TRACE(answer);
            const evmdtest::ProgramRun full = runIntoFullDevice(program, {answer});
            EXPECT_EQ(full.exitCode, 74);
            EXPECT_EQ(full.err,
                      name + ": cannot write to standard output: No space left on device\n");
        }

        const evmdtest::ProgramRun shared = run(program, {program.shared});
        EXPECT_EQ(shared.exitCode, 64);
        EXPECT_EQ(shared.out, "");
        EXPECT_EQ(shared.err, std::string(program.sharedLine) + "\n" + tryHelp);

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
