// A program of the build run as a child process by the tests that start real processes: the
// start with its standard output and error on descriptors of the caller's, the bounded wait for
// its end, signals, and the kill that never leaves it running after the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Waits at most timeoutMs for the end of child pid and reaps it: its exit code, 128 + n when
// signal n ended it; -1 when it could not be waited for, or still ran (it is then killed).
int waitForChild(pid_t pid, int timeoutMs);
// The same, sending signal (unless 0) again every resendEveryMs while the child still runs.
int waitForChildResending(pid_t pid, int timeoutMs, int signal, int resendEveryMs);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs arguments[0] (a path) with arguments, its standard output on outFd and standard error
    // on errFd (which may be the same). The descriptors stay the caller's; they should be
    // close-on-exec so that the program holds only its copies.
    bool start(const std::vector<std::string>& arguments, int outFd, int errFd);
    // The exit code, 128 + n when signal n ended it; -1 when it still ran after timeoutMs (it is
    // then killed) or could not be waited for.
    int waitForExit(int timeoutMs);
    // The exit code once it has ended (-1 before).
    int exitCode() const { return m_exitCode; }
    bool running() const { return m_pid > 0; }
    void signal(int number);
    // Kills it if it still runs and waits for its end.
    void stop();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

}  // namespace testsupport
