// A child program whose standard output is read line by line on a thread of its own, so that
// the installer can wait for a readiness line and show the child's lines as they come. The
// child runs in a process group of its own (a Ctrl-C on the terminal reaches the installer,
// which stops its children itself) and gets SIGTERM should the installer die first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    typedef std::function<void(const std::string& line)> LineHandler;
    enum class StartResult { started, cannotStart, noThread };

    ChildProcess() = default;
    ~ChildProcess();  // ends the child (SIGTERM) if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with its arguments; each line of its standard output goes to onLine. On
    // failure error() says why in the C library's words.
    StartResult start(const std::string& program, const std::vector<std::string>& arguments,
                      LineHandler onLine);
    const std::string& error() const { return m_error; }
    // Waits until a line starting with prefix was printed, the child ended, or timeoutMs passed.
    bool waitForLine(const std::string& prefix, int timeoutMs);
    // Waits for the child to end by itself; false when it still runs after timeoutMs.
    bool waitForExit(int timeoutMs, int* status);
    // SIGTERM, then SIGKILL when it has not ended 2 s later; waits for its end.
    void terminate();
    // Only sends SIGTERM; for another thread (the stop-signal watcher).
    void requestStop();
    pid_t pid() const { return m_pid; }

private:
    void readLines(int fd);

    std::atomic<pid_t> m_pid{-1};
    std::atomic<bool> m_reaped{false};
    std::thread m_reader;
    LineHandler m_onLine;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_outputClosed = false;
    int m_status = 0;
    std::string m_error;
};
