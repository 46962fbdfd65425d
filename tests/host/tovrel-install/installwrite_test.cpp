// tovrel-install --write records the flow's bus as evmspy --write would: the capture of a whole
// flow opens in tshark with the request, the grant and the release and their class comments,
// evmspy --read prints it, and the file is its owner's only; an existing file is refused unless
// --force, a symbolic link always, before any of the flow runs. --bus=default is the default
// socket that evmspy watches without --bus, with that socket's refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capturetest.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/installflow.h"
#include "support/programrun.h"

namespace {

// Runs the installer as a child process with its bus capture switched on, then reads the capture
// back through two separate programs, tshark and evmspy. The fixture supplies a unit root, keeps
// the captures beside it and builds the command line that its tests extend. A whole flow puts
// three messages on the bus, which is why the count 3 returns in several checks. The exit codes
// follow sysexits: 64 for a wrong command line, 69 for a bus that cannot be used, 73 for a file
// that cannot be made.
const int kTimeoutMs = 60000;

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself; in a
// helper it would leave only the helper. The caller's semicolon ends the statement.
#define REQUIRE_TSHARK()                                                                     \
    if (capturetest::tsharkPath().empty())                                                   \
    GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it: apt-get install " \
                    "tshark)"

class InstallWriteTest : public ::testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the tests can rely on
    // the unit root.
    void SetUp() override { ASSERT_TRUE(unit.ready()); }
    // The parent of the unit root, by cutting at the last slash: /tmp/a/root gives /tmp/a.
    // Captures placed here stay out of the root that the installer works on.
    std::string folder() const { return unit.root().substr(0, unit.root().rfind('/')); }
    std::string path(const std::string& name) const { return folder() + "/" + name; }
    // Runs one ENU flow without sound to its end. The test's own arguments come after the fixed
    // ones, and the environment entries have the form NAME=value.
    evmdtest::ProgramRun install(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv = {TOVREL_TOVREL_INSTALL_PATH,
                                         "--root",
                                         unit.root(),
                                         "--audio",
                                         "null",
                                         "--language",
                                         "ENU"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return evmdtest::runProgram(argv, environment, kTimeoutMs);
    }

    installflow::UnitFolder unit;
};

TEST_F(InstallWriteTest, TheFlowsCaptureOpensInTsharkWithTheRequestAndTheGrant) {
    REQUIRE_TSHARK();
    const evmdtest::ProgramRun run = install({"--write=" + path("flow.pcapng")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("tovrel-install: recorded 3 messages of the bus to " +
                                              path("flow.pcapng") + "\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("  VR bus:   granted (result 76247)\n")) << run.out;

    // One line for each packet, with the fields in the order asked for and nothing between the
    // commas where a packet lacks one. The request has a control value but no result, the answer
    // the reverse, with source and destination swapped (4.1 to 7.9, then 7.9 to 4.1). The empty
    // field before the comment is evm.malformed, so the dissector objected to none of them.
    const evmdtest::ProgramRun fields =
        capturetest::tshark(folder(), path("flow.pcapng"),
                            {"-T", "fields",        "-E", "separator=,",     "-e", "evm.event_id",
                             "-e", "evm.src.group", "-e", "evm.src.peer",    "-e", "evm.dst.group",
                             "-e", "evm.dst.peer",  "-e", "evm.kind",        "-e", "evm.vr.control",
                             "-e", "evm.vr.result", "-e", "evm.vr.activity", "-e", "evm.malformed",
                             "-e", "frame.comment"});
    ASSERT_EQ(0, fields.exitCode) << fields.err;
    EXPECT_EQ((std::vector<std::string>{
                  "107000,4,1,7,9,VrResourceControlMessageAccessor,77247,,67,,class=107",
                  "104000,7,9,4,1,VrResourceResultMessageAccessor,,76247,67,,class=104",
                  "107000,4,1,7,9,VrResourceControlMessageAccessor,77248,,65535,,class=107"}),
              capturetest::lines(fields.out));

    // The file as evmspy makes it: its owner's only, and read back by evmspy.
    struct stat state;
    // lstat does not follow a link, so a symbolic link at this path would fail the regular-file
    // check below.
    ASSERT_EQ(0, lstat(path("flow.pcapng").c_str(), &state));
    EXPECT_TRUE(S_ISREG(state.st_mode));
    // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0600.
    EXPECT_EQ(0600u, state.st_mode & 07777);
    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", path("flow.pcapng"), "--match=payload=VrResourceResult"}, {},
        kTimeoutMs);
    EXPECT_EQ(0, read.exitCode) << read.err;
    EXPECT_NE(std::string::npos,
              read.out.find(" 104000   44 7.9->4.1 VrResourceResult: vrResourceResult: 76247, "
                            "activity: 67\n"))
        << read.out;
    // The match drops the request and the release, which leaves one of the three messages.
    EXPECT_EQ(1u, capturetest::lines(read.out).size()) << read.out;
}

TEST_F(InstallWriteTest, AnExistingFileIsReplacedOnlyWithForceAndALinkNever) {
    ASSERT_TRUE(capturetest::writeFile(path("kept"), "somebody's file\n"));
    // The link leads to the kept file, so a run that wrote through it would change the text that
    // is checked after each refusal.
    ASSERT_EQ(0, symlink(path("kept").c_str(), path("planted").c_str()));
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } refused[] = {
        {{"--write", path("kept")},
         "tovrel-install: cannot make " + path("kept") + ": File exists (--force replaces it)\n"},
        {{"--write", path("planted")},
         "tovrel-install: cannot make " + path("planted") + ": it is a symbolic link (refused)\n"},
        {{"--force", "--write", path("planted")},
         "tovrel-install: cannot make " + path("planted") + ": it is a symbolic link (refused)\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> arguments = {"--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = install(arguments);
        // EX_CANTCREAT, with and without --force in the case of the link.
        EXPECT_EQ(73, run.exitCode);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ("", run.out);  // no summary: nothing of the flow ran
        EXPECT_EQ("somebody's file\n", capturetest::readFile(path("kept")));
    }
    const evmdtest::ProgramRun forced = install({"--quiet", "--force", "--write", path("kept")});
    EXPECT_EQ(0, forced.exitCode) << forced.err;
    const evmdtest::ProgramRun read =
        evmdtest::runProgram({TOVREL_EVMSPY_PATH, "--read", path("kept")}, {}, kTimeoutMs);
    EXPECT_EQ(0, read.exitCode) << read.err;
    // Three readable messages show that the old text is gone and a whole capture stands in its
    // place.
    EXPECT_EQ(3u, capturetest::lines(read.out).size()) << read.out;
}

TEST_F(InstallWriteTest, BusDefaultIsTheDefaultSocketThatEvmspyWatches) {
    // A runtime folder of the test's own keeps the default socket apart from one that the user may
    // really have running.
    const std::string runtime = path("runtime");
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    const std::string environment = "XDG_RUNTIME_DIR=" + runtime;
    const std::string socket = runtime + "/tovrel/evm.sock";

    // None there yet.
    const evmdtest::ProgramRun missing = install({"--bus=default"}, {environment});
    // EX_UNAVAILABLE. The mkdir that follows also needs this run to have left no tovrel folder
    // behind.
    EXPECT_EQ(69, missing.exitCode);
    EXPECT_EQ("tovrel-install: the event manager is not running at " + socket +
                  " (No such file or directory)\n",
              missing.err);
    // A folder that no bus of this user's may use.
    ASSERT_EQ(0, mkdir((runtime + "/tovrel").c_str(), 0700));
    // The umask can take bits away from mkdir's mode, so chmod sets the exact 0755 that the
    // message quotes.
    ASSERT_EQ(0, chmod((runtime + "/tovrel").c_str(), 0755));
    const evmdtest::ProgramRun refused = install({"--bus=default"}, {environment});
    EXPECT_EQ(69, refused.exitCode);
    // There is still no socket here, yet the error names the folder: its mode is judged before the
    // missing socket is reported.
    EXPECT_EQ("tovrel-install: the default bus folder " + runtime +
                  "/tovrel cannot be used: open to others (mode 755, 0700 needed); choose "
                  "another socket with --bus=PATH, or set XDG_RUNTIME_DIR to a folder of your "
                  "own\n",
              refused.err);
    // Back to 0700, or the run below would be refused in the same way.
    ASSERT_EQ(0, chmod((runtime + "/tovrel").c_str(), 0700));

    // The flow on an evmd at the default socket, and evmspy watching it without --bus.
    evmdtest::Daemon daemon;
    ASSERT_TRUE(daemon.start(socket));
    capturetest::Piped spy;
    // env sets the variable for evmspy, which gets no --bus and must find the socket by itself.
    // With --count=3 it ends on its own after the flow's three messages.
    const std::vector<std::string> spyArguments = {"/usr/bin/env", environment, TOVREL_EVMSPY_PATH,
                                                   "--count=3"};
    ASSERT_TRUE(spy.start(spyArguments));
    std::string ready;
    // Waits for the line that says evmspy is watching; a flow started earlier could send its
    // request unseen.
    ASSERT_TRUE(spy.errLine(&ready));
    EXPECT_EQ("evmspy: watching event classes 100-130, 166 on " + socket, ready);
    const evmdtest::ProgramRun run =
        install({"--bus=default", "--write", path("default.pcapng")}, {environment});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("  VR bus:   granted (result 76247)\n")) << run.out;
    EXPECT_EQ(3u, capturetest::lines(spy.restOfOut()).size());
    EXPECT_EQ(0, spy.wait());
    // The capture names the bus it recorded.
    const std::string capture = capturetest::readFile(path("default.pcapng"));
    // The name stands in the capture as plain text, so a search through the raw bytes finds it.
    EXPECT_NE(std::string::npos, capture.find(socket)) << "no interface name " << socket;
    daemon.stop(SIGTERM);
}

// Needs no fixture: these command lines are refused without a unit root being given.
TEST(InstallWriteCommandLine, WriteAndForceAreRefusedWhereTheyHaveNoUse) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--force"}, "tovrel-install: --force needs --write\n"},
        {{"--write=-"},
         "tovrel-install: --write: the capture goes to a file, not to standard output\n"},
        {{"--write="}, "tovrel-install: --write: the path is empty\n"},
        {{"--uninstall", "--write=x"}, "tovrel-install: --write is not used with --uninstall\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> argv = {TOVREL_TOVREL_INSTALL_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(argv, {}, kTimeoutMs);
        EXPECT_EQ(64, run.exitCode);
        // The table holds only the line that differs; the hint after it is the same for each case.
        EXPECT_EQ(c.err + "Try 'tovrel-install --help'.\n", run.err);
    }
}

}  // namespace
