#include "childprocess.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

ChildProcess::~ChildProcess() {
    terminate();
    if (m_reader.joinable()) m_reader.join();
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         LineHandler onLine) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;
    m_onLine = std::move(onLine);
    m_reader = std::thread(&ChildProcess::readLines, this, fds[0]);
    return true;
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
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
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
