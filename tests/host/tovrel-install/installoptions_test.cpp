// tovrel-install's command line: bad arguments end it with status 64 and one line on standard
// error (then "Try 'tovrel-install --help'.") before anything is set up; --help and --version
// end it with status 0; a setup library that cannot be loaded ends it with status 69 and leaves
// nothing behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/folders.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

const char kTryHelp[] = "Try 'tovrel-install --help'.\n";

struct BadArguments {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(InstallOptionsTest, BadArgumentsEndWithStatus64AndOneLineThatSaysWhy) {
    const BadArguments cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--root"}, "option '--root' needs a value"},
        {{"--audio", "null", "--bus"}, "option '--bus' needs a value"},
        {{"--root="}, "--root: the path is empty"},
        {{"--bus", ""}, "--bus: the path is empty"},
        {{"--library="}, "--library: the path is empty"},
        {{"--language", "XYZ"},
         "--language: 'XYZ' is neither a language identifier nor a prompt-set code (GED, ENU, "
         "...)"},
        {{"--language=0x10000"},
         "--language: '0x10000' is out of range (0 to 0xFFFF, a 16-bit language identifier)"},
        {{"--language", "99999999"},
         "--language: '99999999' is out of range (0 to 0xFFFF, a 16-bit language identifier)"},
        {{"--audio", "speaker"}, "--audio: unknown sink 'speaker' (auto, alsa, null, capture:DIR)"},
        {{"--audio=capture:"}, "--audio: unknown sink 'capture:' (auto, alsa, null, capture:DIR)"},
        {{"--route-status", "ok"}, "--route-status: 'ok' is not a number"},
        {{"--result=12x"}, "--result: '12x' is not a number"},
        {{"--result", "99999999999999"},
         "--result: '99999999999999' is out of range (0 to 4294967295)"},
        {{"--route-status=0x100000000"},
         "--route-status: '0x100000000' is out of range (0 to 4294967295)"},
        // Options the chosen mode would not use.
        {{"--uninstall", "--audio", "null"}, "--audio is not used with --uninstall"},
        {{"--uninstall", "--language=ENU"}, "--language is not used with --uninstall"},
        {{"--route-status", "5", "--uninstall"}, "--route-status is not used with --uninstall"},
        {{"--uninstall", "--bus=/tmp/x"}, "--bus is not used with --uninstall"},
        {{"--uninstall", "--result", "1"}, "--result is not used with --uninstall"},
        {{"--uninstall", "--no-peer"}, "--no-peer is not used with --uninstall"},
        {{"--no-peer", "--result", "1"},
         "--result sets the peer's answer; there is no peer with --no-peer"},
    };
    for (const BadArguments& c : cases) {
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, std::string("tovrel-install: ") + c.message + "\n" + kTryHelp);
        EXPECT_EQ(run.out, "");
    }
}

TEST(InstallOptionsTest, HelpPrintsTheUsageAndTheExitCodesAndEndsWithStatus0) {
    // --help wins wherever it stands, also before an argument that would be refused later.
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--quiet", "--help", "--bogus"}, {}, 20000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.compare(0, 34, "Usage: tovrel-install [OPTION]...\n"), 0) << run.out;
    EXPECT_NE(run.out.find("\n      --bus=PATH "), std::string::npos);
    EXPECT_NE(run.out.find("answer (at most 30 s, or 50 failed reads when the bus is gone)"),
              std::string::npos)
        << run.out;
    for (const char* code : {"\n  0    ", "\n  1    ", "\n  2    ", "\n  3    ", "\n  4    ",
                             "\n  64   ", "\n  66   ", "\n  69   ", "\n  70   ", "\n  73   ",
                             "\n  130  interrupted by SIGINT\n  143  interrupted by SIGTERM\n"}) {
        EXPECT_NE(run.out.find(code), std::string::npos) << code;
    }
}

TEST(InstallOptionsTest, VersionPrintsTheProjectsVersion) {
    const evmdtest::ProgramRun run =
        evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--version"}, {}, 20000);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // "tovrel-install (tovrel) X.Y.Z", the project's version.
    const std::string prefix = "tovrel-install (tovrel) ";
    ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out;
    const std::string version = run.out.substr(prefix.size());
    ASSERT_GE(version.size(), 6u) << run.out;
    EXPECT_EQ(version.back(), '\n');
    EXPECT_EQ(version.find_first_not_of("0123456789."), version.size() - 1) << run.out;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << run.out;
}

TEST(InstallOptionsTest, AnUnloadableLibraryEndsWithStatus69AndLeavesNoSocketFolder) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string tmp = unit.root() + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // --library=PATH and --audio=null: the attached form of every value.
    const evmdtest::ProgramRun run =
        evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--root=" + unit.root(), "--audio=null",
                              "--library=" + unit.root() + "/missing.so"},
                             {"TMPDIR=" + tmp}, 20000);
    EXPECT_EQ(run.exitCode, 69);
    EXPECT_EQ(run.err,
              "tovrel-install: cannot load " + unit.root() +
                  "/missing.so: cannot open shared object file: No such file or directory\n");
    // The embedded event manager's private folder went with the installer.
    const std::vector<std::string> left = evmdtest::entriesOf(tmp);
    EXPECT_TRUE(left.empty()) << left.front();
}

// A root on the command line is never made: one that is not there is an input that is missing.
TEST(InstallOptionsTest, ARootThatIsNotThereNamesThePathAndTheReason) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string file = unit.root() + "/plain-file";
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--root", file + "/unit", "--audio", "null"}, {}, 20000);
    EXPECT_EQ(run.exitCode, 66);
    EXPECT_EQ(run.err, "tovrel-install: cannot open the root " + file + "/unit: Not a directory\n");
}

// A UserData link planted in the root (by another user who can write there) would make the run
// write where it points: the root is refused, and with --trust-root the link is still not followed.
TEST(InstallOptionsTest, APlantedUserDataLinkIsNeverFollowed) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string root = unit.root() + "/linked";
    const std::string target = unit.root() + "/elsewhere";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (root + "/UserData").c_str()), 0);

    const evmdtest::ProgramRun refused = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--root", root, "--audio", "null"}, {}, 20000);
    EXPECT_EQ(refused.exitCode, 77);
    EXPECT_EQ(refused.err, "tovrel-install: refusing the root " + root + ": " + root +
                               "/UserData is a symbolic link; --trust-root uses it anyway\n");

    const evmdtest::ProgramRun trusted = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--root", root, "--trust-root", "--audio", "null"}, {}, 20000);
    EXPECT_EQ(trusted.exitCode, 73);
    EXPECT_EQ(trusted.err, "tovrel-install: cannot make " + root +
                               "/UserData: Too many levels of symbolic links\n");
    ASSERT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(evmdtest::entriesOf(target), std::vector<std::string>());
}

}  // namespace
