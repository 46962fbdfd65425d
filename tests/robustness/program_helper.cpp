// Child processes of the bus fault tests (see program.h).
#include "program.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace robustnesstest {

// Starts a child program with both output streams on one pipe and gathers what it writes until the
// pipe ends. start launches the reader thread, whose drain appends to m_output under m_lock and
// wakes the waiters through m_grown. m_ended records that no more output can come, so waits need
// not run to their deadline.
long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Program::~Program() {
    m_child.stop();
    // The write end went with the program (and any child of it that kept it ends with it).
    if (m_reader.joinable()) m_reader.join();
    if (m_fd >= 0) close(m_fd);
}

bool Program::start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const bool started = m_child.start(args, pipeFds[1], pipeFds[1]);
    // The parent's copy of the write end must go, or read would never see the end of the pipe and
    // the destructor's join would hang.
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return false;
    }
    m_fd = pipeFds[0];
    m_reader = std::thread([this]() { drain(); });
    return true;
}

void Program::drain() {
    char buffer[65536];
    for (;;) {
        // Read without the lock, so that a silent program does not hold up output() or the waits.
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
            // Later searches begin after the matched line, so one line cannot satisfy two waits; a
            // failed wait leaves the position alone.
            m_searchedUpTo = end == std::string::npos ? m_output.size() : end + 1;
            return true;
        }
        if (m_ended) return false;
        if (m_grown.wait_until(guard, deadline) == std::cv_status::timeout) return false;
    }
}

int Program::waitForExit(int timeoutMs) {
    if (!m_child.running()) return m_child.exitCode();
    const int code = m_child.waitForExit(timeoutMs);
    if (code != -1) {
        // What it wrote last is read before the result is looked at.
        std::unique_lock<std::mutex> guard(m_lock);
        // The exit can be noticed before the reader has drained the pipe; the wait is bounded
        // because a grandchild may still hold the write end.
        m_grown.wait_for(guard, std::chrono::seconds(5), [this]() { return m_ended; });
    }
    return code;
}

}  // namespace robustnesstest
