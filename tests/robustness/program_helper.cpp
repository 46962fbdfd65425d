// Child processes of the bus fault tests (see program.h).
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace robustnesstest {

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Program::~Program() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // The write end went with the program (and any child of it that kept it ends with it).
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) close(m_fd);
}

bool Program::start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    m_fd = pipeFds[0];
    m_reader = std::thread([this]() { drain(); });
    return true;
}

void Program::drain() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        std::lock_guard<std::mutex> guard(m_lock);
        if (got <= 0) {
            m_ended = true;
            m_grown.notify_all();
            return;
        }
        m_output.append(buffer, static_cast<size_t>(got));
        m_grown.notify_all();
    }
}

std::string Program::output() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_output;
}

bool Program::waitForLine(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t found = m_output.find(text, m_searchedUpTo);
        if (found != std::string::npos) {
            const size_t end = m_output.find('\n', found);
            m_searchedUpTo = end == std::string::npos ? m_output.size() : end + 1;
            return true;
        }
        if (m_ended) return false;
        if (m_grown.wait_until(guard, deadline) == std::cv_status::timeout) return false;
    }
}

int Program::waitForExit(int timeoutMs) {
    if (m_pid <= 0) return m_exitCode;
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            m_pid = -1;
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // What it wrote last is read before the result is looked at.
            std::unique_lock<std::mutex> guard(m_lock);
            m_grown.wait_for(guard, std::chrono::seconds(5), [this]() { return m_ended; });
            return m_exitCode;
        }
        if (nowMs() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        usleep(10000);
    }
}

void Program::signal(int number) {
    if (m_pid > 0) kill(m_pid, number);
}

}  // namespace robustnesstest
