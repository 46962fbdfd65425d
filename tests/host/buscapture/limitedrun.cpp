// What the capture tests measure of a program (see limitedrun.h). The end of a limited run is
// found by a pipe whose write end only the child holds: it closes when the child ends.
#include "limitedrun.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/folders.h"
#include "support/monotonicclock.h"

namespace capturetest {

// Runs programs under limits, measures them and feeds their standard input. runLimited sends
// output to temporary files, so a program that prints a lot cannot block on a full pipe, and reads
// them back once the child has been reaped. peakResidentKb looks at a process that is still
// running. FilledPipe has a thread write a file into a pipe: the child gets readEnd() first, and
// handedOver() then drops the test's copy, so that the filler notices when the child stops
// reading.
LimitedRun runLimited(const std::vector<std::string>& argv, unsigned long long limitKb,
                      int timeoutMs) {
    LimitedRun run;
    char outPath[] = "/tmp/limitedrun-out-XXXXXX";
    char errPath[] = "/tmp/limitedrun-err-XXXXXX";
    const int outFd = mkostemp(outPath, O_CLOEXEC);
    const int errFd = mkostemp(errPath, O_CLOEXEC);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ended[2] = {-1, -1};
    if (outFd < 0 || errFd < 0 || nothing < 0 || pipe2(ended, O_CLOEXEC) != 0) return run;

    // Built before the fork: the test may have other threads, and a child forked from such a
    // process should not allocate before exec.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = limitKb * 1024;

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        dup2(ended[1], 100);  // without close-on-exec: held by the program until its end
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        execv(args[0], args.data());
        _exit(126);
    }
    // With the parent's copy open, the read below would not see the end of the pipe.
    close(ended[1]);
    if (pid > 0) {
        struct pollfd end = {ended[0], POLLIN, 0};
        const long long bound = evmdtest::nowMs() + timeoutMs;
        bool gone = false;
        while (!gone) {
            const long long left = bound - evmdtest::nowMs();
            if (left <= 0) break;
            char byte;
            // A byte read means the program wrote to the descriptor, not that it ended, so the
            // loop goes on; an interrupted poll also comes back here with the time left worked out
            // anew.
            gone = poll(&end, 1, static_cast<int>(left)) > 0 && read(ended[0], &byte, 1) <= 0;
        }
        if (!gone) kill(pid, SIGKILL);
        int status = 0;
        // A run killed at the bound is still reaped but keeps -1 instead of 137, which remains for
        // a SIGKILL from elsewhere.
        if (waitpid(pid, &status, 0) == pid && gone) {
            if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
        }
    }
    close(ended[0]);
    close(nothing);
    close(outFd);
    close(errFd);
    run.out = evmdtest::fileText(outPath);
    run.err = evmdtest::fileText(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

long peakResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtol skips the padding before the number and stops at " kB". A zombie has no such line
        // and gives -1.
        if (line.compare(0, 7, "VmHWM:\t") == 0) return strtol(line.c_str() + 7, nullptr, 10);
    }
    return -1;
}

namespace {

// Copies the file into fd; a reader that went away ends it (SIGPIPE is held back on this
// thread, so the write fails instead).
void fill(int fd, const std::string& path) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    std::vector<char> buffer(65536);
    ssize_t got = 0;
    while ((got = read(from, buffer.data(), buffer.size())) > 0) {
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = write(fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                ::close(from);
                return;
            }
            // A pipe may take less than it is offered, so the next write starts where this one
            // stopped.
            done += wrote;
        }
    }
    ::close(from);
}

}  // namespace

FilledPipe::FilledPipe(const std::string& path, bool holdOpen) {
    if (pipe2(m_ends, O_CLOEXEC) != 0) return;
    // The path is copied, since the thread can outlive the caller's string.
    m_filler = std::thread([this, path, holdOpen] {
        fill(m_ends[1], path);
        if (!holdOpen) {
            ::close(m_ends[1]);
            m_ends[1] = -1;
        }
    });
}

FilledPipe::~FilledPipe() {
    // The read end goes first: a filler blocked on a full pipe that has no other reader then fails
    // its write and ends, where the join in close() would otherwise wait for good.
    handedOver();
    close();
}

void FilledPipe::handedOver() {
    if (m_ends[0] >= 0) ::close(m_ends[0]);
    m_ends[0] = -1;
}

void FilledPipe::close() {
    // The thread may itself set m_ends[1], so the join has to come before that is looked at. A
    // second call finds nothing to join and -1.
    if (m_filler.joinable()) m_filler.join();
    if (m_ends[1] >= 0) ::close(m_ends[1]);
    m_ends[1] = -1;
}

}  // namespace capturetest
