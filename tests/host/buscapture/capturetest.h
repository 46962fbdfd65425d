// The bus capture tests' tools: evmspy and evmreplay run with their output on pipes, tshark
// with the tree's dissector in a folder of its own, and messages published from the test.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/childprocess.h"
#include "support/programrun.h"

namespace capturetest {

const int kTimeoutMs = 30000;

// A program with standard output and standard error on pipes, read line by line.
class Piped {
public:
    ~Piped();
    bool start(const std::vector<std::string>& arguments);
    // The next line of standard output or error within the bound; false at its end or on time out.
    bool outLine(std::string* line);
    bool errLine(std::string* line);
    // Waits for a line of standard output that begins with prefix; the lines before it are kept.
    bool waitForOut(const std::string& prefix);
    // Everything left on standard output up to its end, after the lines already read.
    std::string restOfOut();
    std::string restOfErr();
    const std::vector<std::string>& outLines() const { return m_outLines; }
    void signal(int number) { m_child.signal(number); }
    int wait() { return m_child.waitForExit(kTimeoutMs); }

private:
    hostutil::ChildProcess m_child;
    int m_out = -1;
    int m_err = -1;
    std::vector<std::string> m_outLines;
};

// evmspy with the arguments, started and waited for until its line on standard error says that
// it watches (kept in *readyLine when asked for).
bool startSpy(Piped& spy, const std::vector<std::string>& arguments,
              std::string* readyLine = nullptr);

// tshark's path, or empty when it is not installed.
std::string tsharkPath();
// The Wireshark dissector of the tree, as the build tree holds it.
std::string dissectorPath();
// tshark -X lua_script:<dissector> -r capture and the arguments, with its configuration and
// home in folder so that no setting or plugin of the machine's user takes part.
evmdtest::ProgramRun tshark(const std::string& folder, const std::string& capture,
                            const std::vector<std::string>& arguments);

// The lines of a text, without their ends.
std::vector<std::string> lines(const std::string& text);

// The test process on the bus at socket: a publisher queue ("capturetest").
class Publisher {
public:
    explicit Publisher(const std::string& socket);
    ~Publisher();
    bool ready() const { return m_ready; }
    bool publish(const std::vector<unsigned char>& message);

private:
    bool m_ready = false;
};

// A framework message from source to destination with the payload identifier and payload.
std::vector<unsigned char> frameworkMessage(uint32_t destination, uint32_t source,
                                            uint32_t sequence, uint32_t payloadId,
                                            const std::vector<unsigned char>& payload);

// A capture as another tool might write it: nanosecond stamps (if_tsresol 9), no comments.
struct Recorded {
    unsigned long long stampNanos;
    std::vector<unsigned char> bytes;
};
std::string captureOf(const std::vector<Recorded>& messages);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& contents);

}  // namespace capturetest
