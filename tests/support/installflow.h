// The end-to-end tests' processes: a program started from the test with its standard output and
// error read line by line as they come (so that a test can act on a line, such as killing the
// bus once the request went out), a bounded wait for its end, and the unit root with two short
// US English prompts that tovrel-install plays into a capture folder.
#pragma once

#include <string>
#include <vector>

#include "common/childprocess.h"

namespace installflow {

// A program with its standard output and error captured apart, line by line; waitForLine looks
// at standard output.
class Program : public hostutil::ChildProcess {
public:
    bool start(const std::vector<std::string>& arguments);
    // The exit code (128 + signal when a signal ended it), or -1 when it still ran after
    // timeoutMs (it is then killed).
    int wait(int timeoutMs) { return waitForExit(timeoutMs); }

    // Standard output's lines, or standard error's, as texts.
    std::vector<std::string> out() const;
    std::vector<std::string> err() const;
    // How many output lines are exactly text; the index of the first containing text (-1: none).
    size_t count(const std::string& text) const;
    long find(const std::string& text) const;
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
    std::string prompt(const std::string& name) const {
        return root() + "/UserData/Tovrel/" + name;
    }
    std::string capture() const { return m_folder + "/capture"; }
    // capture.log's lines; none when nothing was played.
    std::vector<std::string> captureLog() const;

private:
    std::string m_folder;
};

std::vector<unsigned char> readBytes(const std::string& path);

}  // namespace installflow
