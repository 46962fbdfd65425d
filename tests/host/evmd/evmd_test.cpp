// The evmd program itself: its options and exit codes, the socket's folder and its checks, the
// ready line and the service manager's notice, the clean end on SIGTERM and SIGINT, and the
// refusal of another user's connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host_evm.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/programrun.h"

namespace {

using namespace evmdtest;

// In milliseconds, the limit for each runProgram call below. It bounds a program that should exit
// but goes on running, for example an evmd that starts serving where a refusal is expected.
const int kTimeout = 15000;

// Every test works in a private folder of its own, and the sockets it has evmd make lie inside it,
// so tests do not meet each other's daemons or files.
class EvmdProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makePrivateFolder();
        // A fatal failure here keeps the test body from running. With an empty name, paths such as
        // folder + "/evm.sock" would point at the root of the file system.
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { removeTree(folder); }

    std::string folder;
};

TEST_F(EvmdProgramTest, HelpVersionAndBadUsage) {
    ProgramRun help = runProgram({TOVREL_EVMD_PATH, "--help"}, {}, kTimeout);
    EXPECT_EQ(help.exitCode, 0);
    // 44 is the length of this first line with its newline, so the text after it can change
    // without breaking this check.
    EXPECT_EQ(help.out.compare(0, 44, "Usage: evmd [--socket PATH] [LIMIT OPTIONS]\n"), 0)
        << help.out;
    EXPECT_NE(help.out.find("  64   bad usage\n"), std::string::npos);

    ProgramRun version = runProgram({TOVREL_EVMD_PATH, "--version"}, {}, kTimeout);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.compare(0, 5, "evmd "), 0) << version.out;

    // One line that says what is wrong, then where to look; exit 64.
    const struct {
        // What follows the program's path on the command line.
        std::vector<std::string> args;
        // The first line of standard error; the loop adds the hint that follows it.
        const char* error;
    } bad[] = {
        {{"--frobnicate"}, "evmd: unknown option '--frobnicate'\n"},
        {{"--socket"}, "evmd: option '--socket' needs a value\n"},
        {{"--socket="}, "evmd: --socket: the path is empty\n"},
        {{"--busy-poll-us"}, "evmd: option '--busy-poll-us' needs a value\n"},
        {{"--busy-poll-us", "10001"},
         "evmd: --busy-poll-us: '10001' is out of range (0 to 10000)\n"},
        {{"--busy-poll-us=-1"}, "evmd: --busy-poll-us: '-1' is not a number\n"},
        {{"--busy-poll-us="}, "evmd: --busy-poll-us: '' is not a number\n"},
        {{"--busy-poll-us", "1e3"}, "evmd: --busy-poll-us: '1e3' is not a number\n"},
        {{"--busy-poll-us", "99999999999"},
         "evmd: --busy-poll-us: '99999999999' is out of range (0 to 10000)\n"},
        {{"extra"}, "evmd: unexpected argument 'extra'\n"},
        {{"--hold-ms", "5001"}, "evmd: --hold-ms: '5001' is out of range (1 to 5000)\n"},
        {{"--stall-ms=99"}, "evmd: --stall-ms: '99' is out of range (100 to 3600000)\n"},
        {{"--max-connections", "0"}, "evmd: --max-connections: '0' is out of range (1 to 1024)\n"},
        {{"--queue-bytes", "4095"},
         "evmd: --queue-bytes: '4095' is out of range (4096 to 67108864)\n"},
        {{"--queue-messages", "x"}, "evmd: --queue-messages: 'x' is not a number\n"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = {TOVREL_EVMD_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun run = runProgram(args, {}, kTimeout);
        EXPECT_EQ(run.exitCode, 64);
        // The whole of standard error is compared, so any further output fails too. For "extra" it
        // must be "evmd: unexpected argument 'extra'", a newline, "Try 'evmd --help'." and a
        // newline.
        EXPECT_EQ(run.err, std::string(c.error) + "Try 'evmd --help'.\n");
    }
    // Both forms of a value.
    ProgramRun equals = runProgram({TOVREL_EVMD_PATH, "--busy-poll-us=0", "--help"}, {}, kTimeout);
    // Exit 0 shows that the value after '=' was accepted, 0 being the lowest allowed. The --help
    // behind it makes the program end instead of serving.
    EXPECT_EQ(equals.exitCode, 0);
    // The limits and the exit codes are in the help.
    for (const char* text :
         {"Publisher share", "--hold-ms N", "default 1000)", "default 5000)", "--queue-messages N",
          "--queue-bytes N", "--stall-ms N", "--max-connections N", "default 1024), 64 per",
          "65536 bytes", "SIGHUP", "  77   the folder belongs"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    // The path of a Unix socket has room for 108 bytes on Linux, so 120 characters of file name
    // are too many however short the folder's path is.
    const std::string tooLong = folder + "/" + std::string(120, 'x');
    EXPECT_EQ(runProgram({TOVREL_EVMD_PATH, "--socket", tooLong}, {}, kTimeout).exitCode, 64);
}

TEST_F(EvmdProgramTest, DefaultSocketUnderTheRuntimeFolderAndCleanEndOnBothSignals) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        // The default: $XDG_RUNTIME_DIR/tovrel/evm.sock, the folder made 0700.
        ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder.c_str(), 1), 0);
        const std::string expected = folder + "/tovrel/evm.sock";
        // The variable is read at each call: the same process gets the other answer below as soon
        // as it is unset.
        EXPECT_EQ(platform::defaultBusSocketPath(), expected);
        unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(platform::defaultBusSocketPath(),
                  "/tmp/tovrel-" + std::to_string(geteuid()) + "/evm.sock");

        Daemon daemon;
        ASSERT_TRUE(daemon.start(expected)) << daemon.log();
        struct stat state;
        // lstat looks at the entry itself, so a link to a folder would show the link's own mode.
        ASSERT_EQ(lstat((folder + "/tovrel").c_str(), &state), 0);
        EXPECT_EQ(state.st_mode & 0777, 0700u);
        ASSERT_EQ(lstat(expected.c_str(), &state), 0);
        EXPECT_TRUE(S_ISSOCK(state.st_mode));
        // Only the bits of group and others count here: 0600 and 0700 both pass, while 0660 leaves
        // 060 and fails.
        EXPECT_EQ(state.st_mode & 077, 0u);

        EXPECT_EQ(daemon.stop(sig), 0);
        EXPECT_NE(lstat(expected.c_str(), &state), 0) << "the socket file must be gone";
    }
}

TEST_F(EvmdProgramTest, RefusesUnsafeFoldersAndASecondDaemon) {
    // Open to others.
    const std::string open = folder + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // The umask can take bits from mkdir's mode: under 077 the folder would come out 0700 and
    // there would be nothing to refuse.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ProgramRun run = runProgram({TOVREL_EVMD_PATH, "--socket", open + "/evm.sock"}, {}, kTimeout);
    EXPECT_EQ(run.exitCode, 77);
    EXPECT_NE(run.err.find("open to others"), std::string::npos) << run.err;

    // A symbolic link instead of a folder.
    const std::string link = folder + "/link";
    // The link leads to the test's own folder, which evmd accepts further down, so the link alone
    // is the reason for the 77.
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_EQ(runProgram({TOVREL_EVMD_PATH, "--socket", link + "/evm.sock"}, {}, kTimeout).exitCode,
              77);

    // Someone else's folder (only root can make one).
    if (geteuid() == 0) {
        const std::string foreign = folder + "/foreign";
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        // The mode stays 0700, so that the owner is the only thing wrong with this folder.
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        run = runProgram({TOVREL_EVMD_PATH, "--socket", foreign + "/evm.sock"}, {}, kTimeout);
        EXPECT_EQ(run.exitCode, 77);
        EXPECT_NE(run.err.find("belongs to user 65534"), std::string::npos) << run.err;
    }

    // A missing parent cannot be made; a path that is not a socket is not replaced.
    EXPECT_EQ(
        runProgram({TOVREL_EVMD_PATH, "--socket", folder + "/a/b/evm.sock"}, {}, kTimeout).exitCode,
        74);
    const std::string plain = folder + "/plain";
    // If creat fails, close gets -1 and fails as well, so one check covers both calls.
    ASSERT_EQ(close(creat(plain.c_str(), 0600)), 0);
    EXPECT_EQ(runProgram({TOVREL_EVMD_PATH, "--socket", plain}, {}, kTimeout).exitCode, 74);

    // A second daemon on a socket that answers.
    Daemon first;
    ASSERT_TRUE(first.start(folder + "/evm.sock")) << first.log();
    run = runProgram({TOVREL_EVMD_PATH, "--socket", folder + "/evm.sock"}, {}, kTimeout);
    EXPECT_EQ(run.exitCode, 69);
    EXPECT_NE(run.err.find("another daemon answers"), std::string::npos) << run.err;
    // The first daemon must still be running and end cleanly after the second one's attempt.
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST_F(EvmdProgramTest, TellsTheServiceManagerWhenReady) {
    const std::string notifyPath = folder + "/notify";
    const int notify = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
    // Bound before the daemon starts, since a datagram needs an existing receiver. It then waits
    // in the socket's queue until recv below.
    ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ASSERT_EQ(setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1), 0);
    Daemon daemon;
    const bool started = daemon.start(folder + "/evm.sock");
    // Unset before the assertion, which may leave the test: the variable belongs to the whole test
    // process, and daemons started later would inherit it.
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(started) << daemon.log();
    char text[64] = {};
    struct timeval limit = {10, 0};
    setsockopt(notify, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Seven bytes are "READY=1" without a newline or a final zero. Reading one byte less than the
    // zeroed buffer holds keeps the text terminated for the comparison.
    EXPECT_EQ(recv(notify, text, sizeof text - 1, 0), 7);
    EXPECT_STREQ(text, "READY=1");
    close(notify);
}

TEST_F(EvmdProgramTest, RefusesAConnectionFromAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as another user";
    // The daemon runs as user 65534 and refuses a folder that belongs to someone else, so the
    // folder changes hands first.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    Daemon daemon;
    ASSERT_TRUE(daemon.start(folder + "/evm.sock", 65534)) << daemon.log();

    // Root passes the file permissions; the daemon still refuses it by its credentials.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, daemon.socketPath().c_str(), sizeof address.sun_path - 1);
    // Connecting succeeds even so; the refusal shows only afterwards, in the missing reply and the
    // log.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const unsigned request[3] = {1, 4096, 0};
    // The daemon may have closed the connection already. Without MSG_NOSIGNAL the send could then
    // raise SIGPIPE and end the test program.
    send(fd, request, sizeof request, MSG_NOSIGNAL);
    unsigned reply[4];
    struct timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Zero means a closed connection and -1 an error, the ten second limit included. The log line
    // checked next tells a refusal from mere silence.
    EXPECT_LE(recv(fd, reply, sizeof reply, 0), 0) << "no answer for another user";
    close(fd);
    EXPECT_NE(daemon.log().find("of user 0: not the daemon's user"), std::string::npos)
        << daemon.log();

    // The calls refuse a daemon of another user as well.
    platform::setBusSocketPath(daemon.socketPath());
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    EXPECT_EQ(CreateMsgQueue(nullptr, &options), nullptr);
    // Read straight after the failed call, before another call can set a different error.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    platform::setBusSocketPath("");
    // Exit 0 shows that the refused connection did not bring the daemon down.
    EXPECT_EQ(daemon.stop(SIGTERM), 0);
}

}  // namespace
