// A child program whose standard output is read line by line on a thread of its own, so that
// the installer can wait for a readiness line and show the child's lines as they come.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    typedef std::function<void(const std::string& line)> LineHandler;

    ChildProcess() = default;
    ~ChildProcess();  // ends the child (SIGTERM) if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with its arguments; each line of its standard output goes to onLine.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               LineHandler onLine);
    // Waits until a line starting with prefix was printed, the child ended, or timeoutMs passed.
    bool waitForLine(const std::string& prefix, int timeoutMs);
    // Waits for the child to end by itself; false when it still runs after timeoutMs.
    bool waitForExit(int timeoutMs, int* status);
    void terminate();
    pid_t pid() const { return m_pid; }

private:
    void readLines(int fd);

    pid_t m_pid = -1;
    std::thread m_reader;
    LineHandler m_onLine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_outputClosed = false;
    bool m_reaped = false;
    int m_status = 0;
};
