// The child-process helper of the host programs and the tests: a line waited for, a silent child
// that never ends killed at the bound, exit codes and 128 + the signal, a program that cannot run
// reported in the C library's words, the environment entries, where the output goes, the step
// before exec, and no child left once its owner is gone.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/childprocess.h"

namespace {

using hostutil::capturedTogether;
using hostutil::ChildOptions;
using hostutil::ChildProcess;
using hostutil::ChildStream;

// For what is expected to happen, so it can be generous: a passing test does not wait it out.
// Waits that are meant to run out use short bounds of their own, such as 100.
const int kBoundMs = 30000;
const char kShell[] = "/bin/sh";

// Whether process pid is gone (or only a zombie left for another parent to reap).
bool gone(pid_t pid) {
    // Signal 0 only checks that the process exists. Any error but ESRCH, such as EPERM, means that
    // it is still there.
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The process can vanish between kill() and this read; no line then means gone.
    if (!std::getline(stat, line)) return true;
    // The name in parentheses may itself hold spaces and ')', so the search is for the last one.
    // The state letter is two further on: in "42 (a) b) Z 1" that is the Z.
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z';
}

TEST(ChildProcessTest, ALineWaitedForArrivesAndEachWaitLooksPastTheLastOneFound) {
    ChildProcess child;
    // With exec, sleep takes over the shell's process, so terminate() signals the sleeping program
    // itself and leaves no grandchild holding the output open.
    ASSERT_TRUE(child.start({kShell, "-c", "echo tick; echo other; echo tick; exec sleep 1000"},
                            capturedTogether()))
        << child.error();
    EXPECT_TRUE(child.waitForLine("tick", kBoundMs));
    // The second one, even when it was read before this call.
    EXPECT_TRUE(child.waitForLine("tick", kBoundMs));
    EXPECT_TRUE(child.saw("other"));
    EXPECT_EQ(child.output(), "tick\nother\ntick\n");
    EXPECT_EQ(child.terminate(), 128 + SIGTERM);
    EXPECT_EQ(child.exitSignal(), SIGTERM);
    // No third one comes: the output has ended.
    EXPECT_FALSE(child.waitForLine("tick", kBoundMs));
}

TEST(ChildProcessTest, ASilentChildThatNeverEndsIsKilledAtTheBoundAndReportedMinusOne) {
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sleep", "1000"}, capturedTogether())) << child.error();
    const pid_t pid = child.pid();
    ASSERT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    // Running out of time here must leave the child alive; it is waitForExit below that kills it.
    // Together the two bounds are 300 ms, far below the kBoundMs checked afterwards.
    EXPECT_FALSE(child.waitForLine("anything", 100));
    EXPECT_EQ(child.waitForExit(200), -1);
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
    EXPECT_LT(tookMs, kBoundMs);
    EXPECT_TRUE(gone(pid));
    // The number is given up with the child, as the system may hand it to another process. That is
    // why the test keeps its own copy for gone().
    EXPECT_EQ(child.pid(), -1);
}

// A code alone is ambiguous: a script ending in "exit 143" would look like SIGTERM (128 + 15), so
// exitSignal() is checked beside it. 255 is the largest code a program can give and must stay
// distinct from -1.
TEST(ChildProcessTest, TheExitCodeOr128PlusTheSignal) {
    const struct {
        const char* script;
        int code;
        int signal;
    } cases[] = {{"exit 0", 0, 0},
                 {"exit 3", 3, 0},
                 {"exit 255", 255, 0},
                 {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
                 {"kill -KILL $$", 128 + SIGKILL, SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child;
        ASSERT_TRUE(child.start({kShell, "-c", c.script})) << child.error();
        EXPECT_EQ(child.waitForExit(kBoundMs), c.code);
        EXPECT_EQ(child.exitSignal(), c.signal);
        // Asked again, the same at once.
        EXPECT_EQ(child.waitForExit(0), c.code);
    }
}

TEST(ChildProcessTest, AProgramThatCannotRunIsReportedInTheCLibrarysWords) {
    char folder[] = "/tmp/childprocesstest-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string plain = std::string(folder) + "/plain";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is run. It is created without execute permission, which gives "Permission denied" even for
    // root.
    std::ofstream(plain) << "not a program\n";
    const struct {
        std::string program;
        bool searchPath;
        std::string error;
    } cases[] = {
        {std::string(folder) + "/missing", false,
         "cannot run " + std::string(folder) + "/missing: No such file or directory"},
        {plain, false, "cannot run " + plain + ": Permission denied"},
        {"tovrel-no-such-program", true,
         "cannot run tovrel-no-such-program: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildOptions options(ChildStream::capture);
        options.searchPath = c.searchPath;
        ChildProcess child;
        EXPECT_FALSE(child.start(c.program, {}, options));
        EXPECT_EQ(child.error(), c.error);
        EXPECT_EQ(child.failure(), ChildProcess::Failure::cannotStart);
        EXPECT_EQ(child.pid(), -1);
        // With no child there is nothing to wait for, and the answer is the same -1 as for one
        // killed at the bound; failure() tells the cases apart.
        EXPECT_EQ(child.waitForExit(0), -1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(ChildProcessTest, AProgramNameIsFoundInThePathOfTheChildsEnvironment) {
    ChildOptions options = capturedTogether();
    options.searchPath = true;
    // The first folder does not exist, so the search has to go on past a miss.
    options.environment = {"PATH=/nonexistent:/bin:/usr/bin"};
    ChildProcess child;
    ASSERT_TRUE(child.start("sh", {"-c", "echo found"}, options)) << child.error();
    EXPECT_EQ(child.waitForExit(kBoundMs), 0);
    EXPECT_EQ(child.output(), "found\n");
}

TEST(ChildProcessTest, EnvironmentEntriesSetAndRemoveAndThePidEntryHoldsTheChildsNumber) {
    setenv("TOVREL_CHILDTEST_GONE", "parent's", 1);
    setenv("TOVREL_CHILDTEST_KEPT", "parent's", 1);
    ChildOptions options = capturedTogether();
    // Only the first '=' separates name from value, so "a b=c" arrives whole. An entry with
    // nothing after the '=' removes the variable: ${NAME-unset} prints "unset" only for one that
    // is not set, not for an empty one.
    options.environment = {"TOVREL_CHILDTEST_SET=a b=c", "TOVREL_CHILDTEST_GONE="};
    options.pidVariable = "TOVREL_CHILDTEST_PID";
    ChildProcess child;
    const bool started = child.start(
        {kShell, "-c",
         "echo \"$TOVREL_CHILDTEST_SET|${TOVREL_CHILDTEST_GONE-unset}|$TOVREL_CHILDTEST_KEPT|"
         "$TOVREL_CHILDTEST_PID\""},
        options);
    // Removed before the assertion below, which could leave the test early and let later tests
    // inherit them. The child already has its own copy.
    unsetenv("TOVREL_CHILDTEST_GONE");
    unsetenv("TOVREL_CHILDTEST_KEPT");
    ASSERT_TRUE(started) << child.error();
    const pid_t pid = child.pid();
    EXPECT_EQ(child.waitForExit(kBoundMs), 0);
    EXPECT_EQ(child.output(), "a b=c|unset|parent's|" + std::to_string(pid) + "\n");
}

TEST(ChildProcessTest, OutputAndErrorsGoWhereTheyAreSent) {
    // The two streams alternate, to show whether their order is kept, and the last line has no
    // newline, to show that it is still delivered as a line.
    const char script[] = "echo out1; echo err1 >&2; echo out2; printf 'last without end' >&2";
    {
        SCOPED_TRACE("together, in the order written");
        ChildProcess child;
        ASSERT_TRUE(child.start({kShell, "-c", script}, capturedTogether()));
        EXPECT_EQ(child.waitForExit(kBoundMs), 0);
        EXPECT_EQ(child.output(), "out1\nerr1\nout2\nlast without end\n");
    }
    {
        SCOPED_TRACE("apart, each line marked");
        ChildProcess child;
        ASSERT_TRUE(child.start({kShell, "-c", script},
                                ChildOptions(ChildStream::capture, ChildStream::capture)));
        EXPECT_EQ(child.waitForExit(kBoundMs), 0);
        std::string out, err;
        // Only the order within each stream is certain when they come through separate pipes, so
        // the lines are sorted by stream before they are compared.
        for (const ChildProcess::Line& line : child.lines())
            (line.error ? err : out) += line.text + "\n";
        EXPECT_EQ(out, "out1\nout2\n");
        EXPECT_EQ(err, "err1\nlast without end\n");
        // Standard error is not looked at by waitForLine.
        EXPECT_FALSE(child.waitForLine("err1", 0));
    }
    {
        SCOPED_TRACE("standard output to a descriptor, standard error discarded");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ChildOptions options(ChildStream::descriptor, ChildStream::discard);
        options.outFd = fds[1];
        ChildProcess child;
        ASSERT_TRUE(child.start({kShell, "-c", script}, options));
        // While this process holds a write end, the read loop below would never see the end of the
        // pipe. Reading only after the exit works because these 10 bytes fit into the pipe's
        // buffer.
        close(fds[1]);
        EXPECT_EQ(child.waitForExit(kBoundMs), 0);
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
        close(fds[0]);
        EXPECT_EQ(got, "out1\nout2\n");
        EXPECT_TRUE(child.lines().empty());
    }
}

TEST(ChildProcessTest, TheStepBeforeExecRunsInTheChildAndItsFailureIsReported) {
    ChildOptions options = capturedTogether();
    // The step returns 0 to go on to exec or an errno value to give up. The shell printing 17
    // shows that the limit was set before exec and survived it, while the test's own limit stays
    // as it was.
    options.beforeExec = [] {
        const struct rlimit limit = {17, 17};
        return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
    };
    ChildProcess limited;
    ASSERT_TRUE(limited.start({kShell, "-c", "ulimit -n"}, options)) << limited.error();
    EXPECT_EQ(limited.waitForExit(kBoundMs), 0);
    EXPECT_EQ(limited.output(), "17\n");

    // The error then reads "cannot set up" and not "cannot run", and the absence of lines shows
    // that the shell was never reached.
    options.beforeExec = [] { return EPERM; };
    ChildProcess refused;
    EXPECT_FALSE(refused.start({kShell, "-c", "echo ran"}, options));
    EXPECT_EQ(refused.error(),
              std::string("cannot set up ") + kShell + ": Operation not permitted");
    EXPECT_TRUE(refused.lines().empty());
}

TEST(ChildProcessTest, NoChildOutlivesItsOwner) {
    pid_t pid = -1;
    {
        // The end of this scope is the test: nothing but the destructor ends the sleeping child.
        ChildProcess child;
        ASSERT_TRUE(child.start({"/bin/sleep", "1000"}, capturedTogether()));
        pid = child.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(gone(pid));

    // One that ignores SIGTERM gets SIGKILL after the grace bound.
    ChildProcess stubborn;
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM too.
    ASSERT_TRUE(stubborn.start({kShell, "-c", "trap '' TERM; echo armed; exec sleep 1000"},
                               capturedTogether()));
    // Without this wait SIGTERM could arrive before the trap is set, and the result would be 143
    // instead of 128 + 9 = 137.
    ASSERT_TRUE(stubborn.waitForLine("armed", kBoundMs));
    pid = stubborn.pid();
    EXPECT_EQ(stubborn.terminate(100), 128 + SIGKILL);
    EXPECT_TRUE(gone(pid));
}

TEST(ChildProcessTest, AChildOfAnEndedParentEndsWithIt) {
    int fds[2];
    // The pipe brings back the grandchild's number. O_CLOEXEC keeps sleep from inheriting the
    // write end, which would hold the pipe open for as long as it runs.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The parent starts it and ends at once.
        ChildOptions options;
        options.endWithParent = true;
        ChildProcess child;
        if (!child.start({"/bin/sleep", "1000"}, options)) _exit(1);
        const pid_t pid = child.pid();
        if (write(fds[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) _exit(1);
        // _exit runs no destructors, so ChildProcess does not end the child itself; only
        // endWithParent can. It also keeps the forked copy from running on into the test
        // framework.
        _exit(0);
    }
    // With this copy closed, the read below returns 0 instead of hanging if the forked parent
    // fails before it writes.
    close(fds[1]);
    pid_t orphan = -1;
    ASSERT_EQ(read(fds[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
    close(fds[0]);
    EXPECT_EQ(hostutil::waitForChild(parent, kBoundMs), 0);
    // Not this process's child: its end is watched from outside.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // waitpid works only for a process's own children, so gone() is polled. It also accepts a
    // zombie, since whoever adopts the orphan may be slow to reap it.
    while (!gone(orphan) && std::chrono::steady_clock::now() < deadline) {
        const struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);  // polling for its end
    }
    EXPECT_TRUE(gone(orphan));
}

TEST(ChildProcessTest, WaitForChildTakesAForkedBodyAndKillsOneThatDoesNotEnd) {
    const pid_t ends = fork();
    ASSERT_GE(ends, 0);
    if (ends == 0) _exit(5);
    EXPECT_EQ(hostutil::waitForChild(ends, kBoundMs), 5);

    const pid_t hangs = fork();
    ASSERT_GE(hangs, 0);
    if (hangs == 0) {
        // pause() returns after a handled signal, hence the loop: only a signal that ends the
        // process gets it out of here.
        for (;;) pause();
    }
    // gone() alone would also accept a zombie; the -1 shows that the bound was reached and the
    // body did not end by itself.
    EXPECT_EQ(hostutil::waitForChild(hangs, 100), -1);
    EXPECT_TRUE(gone(hangs));

    // Not a child of this process.
    EXPECT_EQ(hostutil::waitForChild(1, 100), -1);
}

}  // namespace
