// A program of the build run as a child process for the bus fault tests: its standard output
// and error come through one pipe that a thread of its own drains all the time, so that a chatty
// program never blocks on a full pipe while the test waits for something else. Every wait is
// bounded.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/childprocess.h"

namespace robustnesstest {

class Program {
public:
    Program() = default;
    ~Program();  // kills the program if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::vector<std::string>& args);
    // Waits for a line that contains text (also one already read); false on time out or end.
    bool waitForLine(const std::string& text, int timeoutMs);
    // The exit code; -1 when it did not end in time (it is then killed), 128 + n for signal n.
    int waitForExit(int timeoutMs);
    void signal(int number) { m_child.signal(number); }
    pid_t pid() const { return m_child.pid(); }
    // Everything read so far.
    std::string output() const;
    bool saw(const std::string& text) const { return output().find(text) != std::string::npos; }

private:
    void drain();

    testsupport::ChildProcess m_child;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_grown;
    bool m_ended = false;
    std::string m_output;
    size_t m_searchedUpTo = 0;
};

// Milliseconds of the monotonic clock.
long long nowMs();

}  // namespace robustnesstest
