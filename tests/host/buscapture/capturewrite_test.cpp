// evmspy --write never writes through what somebody planted at its path: an existing file is
// refused (kept as it was) unless --force, which makes a new file in its place (another link to
// the old one keeps the old bytes); a symbolic link is refused even with --force. The capture is
// its owner's only. --write - puts the capture on standard output, which --read - reads back;
// --read of a missing file or of something that is not pcapng fails with its own exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capturetest.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

// Checks how evmspy treats capture files by running it as a process and comparing exit codes,
// complete error texts and the bytes left on disk. Each test has a private folder that holds its
// files and the socket of a daemon of its own. Runs that should be refused go through spy() and
// get no message. Runs that record are started first, and the test publishes after their ready
// line, as many messages as --count asks for, so that they end by themselves. Reading back works
// from the file alone.
class CaptureWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = evmdtest::makePrivateFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock"));
    }
    void TearDown() override {
        // The daemon stops before the tree goes, because its socket lies in that folder.
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    // Nothing is published during these runs, so an evmspy that went on to watch instead of
    // refusing would wait for its one message until the time bound and fail the exit code check.
    evmdtest::ProgramRun spy(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {
            TOVREL_EVMSPY_PATH, "--bus", daemon.socketPath(), "--count", "1", "--class", "104"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return evmdtest::runProgram(argv, {}, capturetest::kTimeoutMs);
    }

    std::string folder;
    evmdtest::Daemon daemon;
};

TEST_F(CaptureWriteTest, AnExistingFileOrAPlantedLinkIsNeverWrittenThrough) {
    ASSERT_TRUE(capturetest::writeFile(path("kept"), "somebody's file\n"));
    ASSERT_EQ(0, symlink(path("kept").c_str(), path("planted").c_str()));
    // The target does not exist: a plain create through this link would make "nowhere", which the
    // lstat at the end of the test looks for.
    ASSERT_EQ(0, symlink(path("nowhere").c_str(), path("dangling").c_str()));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--write", path("kept")},
         "evmspy: cannot make " + path("kept") + ": File exists (--force replaces it)\n"},
        {{"--write", path("planted")},
         "evmspy: cannot make " + path("planted") + ": it is a symbolic link (refused)\n"},
        {{"--force", "--write", path("planted")},
         "evmspy: cannot make " + path("planted") + ": it is a symbolic link (refused)\n"},
        {{"--force", "--write", path("dangling")},
         "evmspy: cannot make " + path("dangling") + ": it is a symbolic link (refused)\n"},
        {{"--force", "--write", folder},
         "evmspy: cannot make " + folder + ": it is not a regular file (refused)\n"},
        {{"--write", path("missing/capture.pcapng")},
         "evmspy: cannot make " + path("missing/capture.pcapng") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const evmdtest::ProgramRun run = spy(c.args);
        // 73 is EX_CANTCREAT of sysexits.h.
        EXPECT_EQ(73, run.exitCode);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ("", run.out);
    }
    // Checked after all the cases, since both the direct path and the planted link lead to these
    // bytes.
    EXPECT_EQ("somebody's file\n", capturetest::readFile(path("kept")));
    struct stat state;
    EXPECT_NE(0, lstat(path("nowhere").c_str(), &state));
}

TEST_F(CaptureWriteTest, ForceMakesANewFileInThePlaceOfTheOldOne) {
    ASSERT_TRUE(capturetest::writeFile(path("old.pcapng"), "old bytes\n"));
    // A second name for the same inode: writing in place would change what "elsewhere" reads,
    // while a new file leaves it alone.
    ASSERT_EQ(0, link(path("old.pcapng").c_str(), path("elsewhere").c_str()));
    capturetest::Piped watch;
    ASSERT_TRUE(
        capturetest::startSpy(watch, {"--bus", daemon.socketPath(), "--class", "104", "--count",
                                      "1", "--force", "--write", path("old.pcapng")}));
    {
        // The ready line has been seen by now, so the message cannot come before the spy watches.
        // Its destination 0x40001 puts it in class 104, and it meets --count 1, which ends the
        // spy.
        capturetest::Publisher peer(daemon.socketPath());
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(
            peer.publish(capturetest::frameworkMessage(0x40001, 0x70009, 1, 0x7007a00, {1})));
    }
    // Output is read to its end before the wait, so the child cannot block on a full pipe.
    const std::string live = watch.restOfOut();
    EXPECT_EQ(0, watch.wait());
    EXPECT_EQ("old bytes\n", capturetest::readFile(path("elsewhere")));
    struct stat state;
    ASSERT_EQ(0, stat(path("old.pcapng").c_str(), &state));
    EXPECT_EQ(0600u, state.st_mode & 0777);
    // The old inode had two links, so a count of one shows that the path now names another file.
    EXPECT_EQ(1u, state.st_nlink);
    const evmdtest::ProgramRun read = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", path("old.pcapng")}, {}, capturetest::kTimeoutMs);
    EXPECT_EQ(0, read.exitCode) << read.err;
    // The lines printed live and those decoded from the capture must be the same text.
    EXPECT_EQ(live, read.out);
}

// evmspy --write - | evmspy --read -: the capture through a pipe, no lines beside it.
TEST_F(CaptureWriteTest, WriteToStandardOutputAndReadFromStandardInput) {
    capturetest::Piped watch;
    // The paths go in as $0, $1 and $2, so the shell does not parse them, and exec puts evmspy in
    // the shell's place, so that wait() gives evmspy's own exit code. startSpy does not fit here,
    // as it puts evmspy first in the arguments.
    ASSERT_TRUE(watch.start({"/bin/sh", "-c",
                             "exec \"$0\" --bus \"$1\" --class 104 --count 2 --write - > \"$2\"",
                             TOVREL_EVMSPY_PATH, daemon.socketPath(), path("piped.pcapng")}));
    std::string ready;
    ASSERT_TRUE(watch.errLine(&ready));
    EXPECT_EQ("evmspy: watching event classes 104 on " + daemon.socketPath() +
                  ", recording to standard output",
              ready);
    {
        capturetest::Publisher peer(daemon.socketPath());
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(
            peer.publish(capturetest::frameworkMessage(0x40001, 0x70009, 1, 0x7007a00, {1})));
        ASSERT_TRUE(
            peer.publish(capturetest::frameworkMessage(0x40001, 0x70009, 2, 0x7007a00, {0})));
    }
    EXPECT_EQ(0, watch.wait());
    const std::string bytes = capturetest::readFile(path("piped.pcapng"));
    // The capture starts with the section header's block type, so no text line came before it in
    // the stream.
    EXPECT_EQ(std::string("\x0a\x0d\x0d\x0a", 4), bytes.substr(0, 4));
    const evmdtest::ProgramRun read =
        evmdtest::runProgram({"/bin/sh", "-c", std::string("exec \"$0\" --read - -tz < \"$1\""),
                              TOVREL_EVMSPY_PATH, path("piped.pcapng")},
                             {}, capturetest::kTimeoutMs);
    EXPECT_EQ(0, read.exitCode) << read.err;
    const std::vector<std::string> lines = capturetest::lines(read.out);
    ASSERT_EQ(2u, lines.size()) << read.out;
    // -tz counts from the first message, hence the zeros. 37 is 36 bytes of framing and one of
    // payload; 7.9 and 4.1 are the halves of 0x70009 and 0x40001.
    EXPECT_EQ("0.000000 104000   37 7.9->4.1 VRSessionStatus: isVrSessionActive: 1", lines[0]);
    // The second line's time depends on the run, so the comparison starts after it.
    EXPECT_NE(std::string::npos,
              lines[1].find(" 104000   37 7.9->4.1 VRSessionStatus: isVrSessionActive: 0"));
}

TEST_F(CaptureWriteTest, ReadingWhatIsNoCaptureFails) {
    ASSERT_TRUE(capturetest::writeFile(path("text"), "plain text, no capture\n"));
    ASSERT_TRUE(capturetest::writeFile(path("empty"), ""));
    const struct {
        std::string file;
        int exitCode;
        std::string err;
    } cases[] = {
        {path("missing"), 66,
         "evmspy: cannot read " + path("missing") + ": No such file or directory\n"},
        {folder, 66, "evmspy: cannot read " + folder + ": Is a directory\n"},
        {path("text"), 65,
         "evmspy: " + path("text") + ": not a pcapng capture (no section header)\n"},
        {path("empty"), 65, "evmspy: " + path("empty") + ": empty, not a pcapng capture\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const evmdtest::ProgramRun run = evmdtest::runProgram(
            {TOVREL_EVMSPY_PATH, "--read", c.file}, {}, capturetest::kTimeoutMs);
        // By sysexits.h, 66 (EX_NOINPUT) stands for input that cannot be read and 65 (EX_DATAERR)
        // for input that was read but is no capture.
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ("", run.out);
    }
}

}  // namespace
