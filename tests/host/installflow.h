// The end-to-end tests' processes: a program started from the test with its standard output and
// error read line by line as they come (so that a test can act on a line, such as killing the
// bus once the request went out), a bounded wait for its end, and the unit root with two short
// US English prompts that tovrel-install plays into a capture folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/childprocess.h"

namespace installflow {

class Program {
public:
    typedef std::chrono::steady_clock Clock;
    struct Line {
        std::string text;
        bool error;  // from standard error
        Clock::time_point at;
    };

    Program() = default;
    ~Program();  // kills the program if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::vector<std::string>& arguments);
    // Waits until a line of standard output contains text; false after timeoutMs or at its end.
    bool waitForLine(const std::string& text, int timeoutMs);
    // The exit code (128 + signal when a signal ended it), or -1 when it still ran after
    // timeoutMs (it is then killed).
    int wait(int timeoutMs);
    void signal(int number) { m_child.signal(number); }
    pid_t pid() const { return m_child.pid(); }

    std::vector<Line> lines() const;
    // Standard output's lines, or standard error's, as texts.
    std::vector<std::string> out() const;
    std::vector<std::string> err() const;
    // How many output lines are exactly text; the index of the first containing text (-1: none).
    size_t count(const std::string& text) const;
    long find(const std::string& text) const;

private:
    void read(int outFd, int errFd);

    testsupport::ChildProcess m_child;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
    bool m_closed = false;
};

// A private folder under /tmp (0700) holding the bus socket, the unit root with
// \UserData\Tovrel\ENU_99054.wav (300 ms) and ENU_99052.wav (200 ms), and the capture folder.
class UnitFolder {
public:
    UnitFolder();
    ~UnitFolder();
    UnitFolder(const UnitFolder&) = delete;
    UnitFolder& operator=(const UnitFolder&) = delete;

    bool ready() const { return !m_folder.empty(); }
    std::string socket() const { return m_folder + "/evm.sock"; }
    std::string root() const { return m_folder + "/root"; }
    std::string prompt(const std::string& name) const { return root() + "/UserData/Tovrel/" + name; }
    std::string capture() const { return m_folder + "/capture"; }
    // capture.log's lines; none when nothing was played.
    std::vector<std::string> captureLog() const;

private:
    std::string m_folder;
};

std::vector<unsigned char> readBytes(const std::string& path);

}  // namespace installflow
