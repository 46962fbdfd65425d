/*
 * Forks and runs a program with its standard output on a pipe, and collects that output on a
 * reader thread. start() learns through a second pipe whether exec worked, then hands the read end
 * to readLines(), which passes lines to the handler and stores them for waitForLine(). m_mutex
 * guards the stored lines and the closed flag, and m_changed wakes the waiter. m_pid and m_reaped
 * are atomic because requestStop() may read them from another thread.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

ChildProcess::~ChildProcess() {
    // The child must end before the join: the reader leaves its loop only when the pipe reports
    // end of file or an error.
    terminate();
    if (m_reader.joinable()) m_reader.join();
}

ChildProcess::StartResult ChildProcess::start(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              LineHandler onLine) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return StartResult::cannotStart;
    }
    // Built before the fork because allocating memory is not async-signal-safe. The pointers
    // borrow from program and arguments, which outlive the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child writes exec's errno here; exec closes it (close-on-exec) when it succeeds.
    int execFailure[2];
    if (pipe2(execFailure, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return StartResult::cannotStart;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = std::string("cannot start ") + program + ": " + std::strerror(errno);
        for (int fd : {fds[0], fds[1], execFailure[0], execFailure[1]}) close(fd);
        return StartResult::cannotStart;
    }
    if (pid == 0) {
        // Only async-signal-safe calls here: the installer has other threads.
        sigset_t none;
        // A blocked signal mask and ignored signals survive exec. With SIGTERM still blocked,
        // terminate() would get no reaction until its SIGKILL.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // prctl covers only a parent that dies after the call. If it died between fork and prctl,
        // getppid() already differs and the child leaves by itself.
        if (getppid() != parent) _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        const int error = errno;
        if (write(execFailure[1], &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    // While this copy of the write end stayed open, the read below would never see end of file
    // after a successful exec.
    close(execFailure[1]);
    int execError = 0;
    ssize_t got;
    while ((got = read(execFailure[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(execFailure[0]);
    // A full int is the errno of a failed exec; end of file gives 0. The failed child is reaped
    // here, and m_pid stays -1, so terminate() has nothing to do.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        m_error = "cannot run " + program + ": " + std::strerror(execError);
        close(fds[0]);
        close(fds[1]);
        waitpid(pid, nullptr, 0);
        return StartResult::cannotStart;
    }
    close(fds[1]);
    m_pid = pid;
    m_onLine = std::move(onLine);
    try {
        // From here the reader thread owns fds[0] and closes it. Without a thread, start() closes
        // it and ends the child, whose output nobody would read.
        m_reader = std::thread(&ChildProcess::readLines, this, fds[0]);
    } catch (const std::system_error& error) {
        m_error = std::string("cannot start a thread to read ") + program + ": " +
                  std::strerror(error.code().value());
        close(fds[0]);
        terminate();
        return StartResult::noThread;
    }
    return StartResult::started;
}

void ChildProcess::readLines(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<size_t>(n));
        size_t end;
        // One read may hold several lines or part of one: "ab\ncd" delivers "ab" and keeps "cd"
        // until its newline comes.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Called without m_mutex, so a slow handler does not hold up waitForLine(). The line
            // is stored only after the handler has returned.
            if (m_onLine) m_onLine(line);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
            m_changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputClosed = true;
    m_changed.notify_all();
}

bool ChildProcess::waitForLine(const std::string& prefix, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& line : m_lines)
            if (line.compare(0, prefix.size(), prefix) == 0) return true;
        return m_outputClosed;
    }) && !m_outputClosed;
}

bool ChildProcess::waitForExit(int timeoutMs, int* status) {
    if (m_pid < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Once reaped, the pid may be given to another process, so waitpid is not called again and
        // later calls answer from m_status. That is the raw wait status, to be read with WIFEXITED
        // and its kin. A timeoutMs of 0 checks once without sleeping.
        if (!m_reaped) {
            const pid_t r = waitpid(m_pid, &m_status, WNOHANG);
            if (r == m_pid) m_reaped = true;
        }
        if (m_reaped) {
            if (status) *status = m_status;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(10 * 1000);
    }
}

void ChildProcess::terminate() {
    if (m_pid < 0 || m_reaped) return;
    kill(m_pid, SIGTERM);
    if (!waitForExit(2000, nullptr)) {
        kill(m_pid, SIGKILL);
        waitForExit(2000, nullptr);
    }
}

void ChildProcess::requestStop() {
    const pid_t pid = m_pid;
    // Not yet reaped, so the number is still this child's.
    if (pid > 0 && !m_reaped) kill(pid, SIGTERM);
}
