// tovrel-install's command line: bad arguments end it with status 64 and one line on standard
// error before anything is set up; --help prints the usage and ends it with status 0; a setup
// library that cannot be loaded ends it with status 69 and leaves nothing behind.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evmdprocess.h"
#include "installflow.h"

namespace {

// Runs the installer as a child process with a chosen command line and checks its exit status and
// what it wrote on each stream. The refused command lines stand in a table and their messages are
// compared whole; the help and load-failure tests compare prefixes and pieces of the text. No
// state passes from one test to the next: the last one builds its own UnitFolder and points TMPDIR
// into it, so that it can look there for what the run left.
struct BadArguments {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(InstallOptionsTest, BadArgumentsEndWithStatus64AndSayWhy) {
    const BadArguments cases[] = {
        {{"--bogus"}, "tovrel-install: unknown argument '--bogus' (try --help)\n"},
        {{"extra"}, "tovrel-install: unknown argument 'extra' (try --help)\n"},
        {{"--root"}, "tovrel-install: --root needs a value (try --help)\n"},
        {{"--audio", "null", "--bus"}, "tovrel-install: --bus needs a value (try --help)\n"},
        {{"--language", "XYZ"}, "tovrel-install: unknown language 'XYZ' (try --help)\n"},
        {{"--audio", "speaker"},
         "tovrel-install: unknown audio sink 'speaker' (auto, alsa, null, capture:DIR) "
         "(try --help)\n"},
        {{"--audio", "capture:"},
         "tovrel-install: unknown audio sink 'capture:' (auto, alsa, null, capture:DIR) "
         "(try --help)\n"},
        {{"--route-status", "ok"}, "tovrel-install: bad route status 'ok' (try --help)\n"},
        {{"--result", "12x"}, "tovrel-install: bad result '12x' (try --help)\n"},
    };
    for (const BadArguments& c : cases) {
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The first argument labels a failure, so a row needs at least one: indexing an empty
        // vector is undefined.
        SCOPED_TRACE(c.arguments[0]);
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, 64);
        // Standard error is compared whole, newline included, so a usage text printed after the
        // message would fail the row.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

TEST(InstallOptionsTest, HelpPrintsTheUsageAndEndsWithStatus0) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        // --help wins wherever it stands, also after an argument that would be refused later.
        const evmdtest::ProgramRun run =
            evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--quiet", option, "--bogus"}, {}, 20000);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // 31 is the length of the literal, so the output must begin with it. The count has to
        // change with the text.
        EXPECT_EQ(run.out.compare(0, 31, "usage: tovrel-install [options]"), 0) << run.out;
        EXPECT_NE(run.out.find("  --bus PATH "), std::string::npos);
        EXPECT_NE(run.out.find("Exit status: 0 both prompts played and the release went out, 1 VR "
                               "bus refused,\n2 no answer"),
                  std::string::npos)
            << run.out;
    }
}

TEST(InstallOptionsTest, AnUnloadableLibraryEndsWithStatus69AndLeavesNoSocketFolder) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string tmp = unit.root() + "/tmp";
    // Made new and handed to this run alone as TMPDIR, so an entry found in it later came from the
    // run.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--audio", "null", "--library",
         unit.root() + "/missing.so"},
        {"TMPDIR=" + tmp}, 20000);
    EXPECT_EQ(run.exitCode, 69);
    // The message up to the path is 28 characters and "/missing.so" is 11; the loader's reason
    // after them is not compared.
    EXPECT_EQ(run.err.compare(0, 28 + unit.root().size() + 11,
                              "tovrel-install: cannot load " + unit.root() + "/missing.so"),
              0)
        << run.err;
    // The embedded event manager's private folder went with the installer.
    std::vector<std::string> left;
    if (DIR* dir = opendir(tmp.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") left.push_back(name);
        }
        closedir(dir);
    }
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
