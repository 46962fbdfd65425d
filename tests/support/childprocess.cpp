// Child processes of the tests (see childprocess.h).
#include "support/childprocess.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

// Signal 0 switches resending off, so the interval of 0 has no effect.
int waitForChild(pid_t pid, int timeoutMs) { return waitForChildResending(pid, timeoutMs, 0, 0); }

int waitForChildResending(pid_t pid, int timeoutMs, int signal, int resendEveryMs) {
    // The steady clock keeps the timeout right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    // The first signal goes out after one full interval; a caller that wants one at once sends it
    // before waiting.
    auto nextResend = start + std::chrono::milliseconds(resendEveryMs);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ended < 0) return -1;  // not ours to wait for
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill(pid, SIGKILL);
            // The blocking wait after the kill reaps the child, so no zombie is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        if (signal != 0 && now >= nextResend) {
            kill(pid, signal);
            nextResend = now + std::chrono::milliseconds(resendEveryMs);
        }
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);  // polling for the child's end, not waiting out a pause
    }
}

bool ChildProcess::start(const std::vector<std::string>& arguments, int outFd, int errFd) {
    // A second start while a child is held would lose its pid, and with it the means to stop it.
    if (arguments.empty() || m_pid > 0) return false;
    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    m_exitCode = -1;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output
        // inherited from the parent, and 127 becomes the exit code.
        _exit(127);
    }
    return m_pid > 0;
}

int ChildProcess::waitForExit(int timeoutMs) {
    if (m_pid <= 0) return m_exitCode;
    m_exitCode = waitForChild(m_pid, timeoutMs);
    // Once reaped, the pid may be given to another process, so it is forgotten before signal or
    // stop could use it.
    m_pid = -1;
    return m_exitCode;
}

void ChildProcess::signal(int number) {
    if (m_pid > 0) kill(m_pid, number);
}

// Also run by the destructor, so it has to do nothing when no child is held.
void ChildProcess::stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

}  // namespace testsupport
