// Processes for the event-manager tests: the evmd program started on a private socket and
// watched for its ready line, helper child processes forked with a line pipe each way, and
// messages stamped with a sequence number. Every wait is bounded.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/childprocess.h"
#include "platform/types.h"

namespace evmdtest {

// Milliseconds of the monotonic clock.
long long nowMs();
// A fresh folder 0700 under /tmp.
std::string makePrivateFolder();
// Another user may not enter the checkout (a clone in root's home is 0700): a program that runs
// as that user is a copy in folder (named name), with the platform library beside it. The
// copy's path, or "" when it cannot be made; a script (the emulator's wrapper of a cross build)
// is returned as it is.
std::string programCopyIn(const std::string& folder, const std::string& program,
                          const std::string& name);
void removeTree(const std::string& path);

// Reads one line (without its end) within the time; false at the end of input or on time out.
bool readLine(int fd, std::string* line, int timeoutMs);
void writeLine(int fd, const std::string& line);

struct ProgramRun {
    int exitCode = -1;  // -1: did not end in time (killed)
    std::string out;
    std::string err;
};
// What the program takes to start and end at all (its --version), in ms: a bound on how soon a
// program answers allows for it, as a sanitizer's or an emulator's start-up is slow.
long long startUpMs(const std::string& program);
// Runs a program to its end with extra environment entries ("NAME=value"; "NAME=" removes).
ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      int timeoutMs);

class Daemon {
public:
    ~Daemon();
    // Before start: a resource limit (soft and hard) set in the child before evmd runs.
    void setLimit(int resource, unsigned long value) { m_limits.push_back({resource, value}); }
    // Before start: standard error goes to a pipe whose reading end the test holds (logPipe()),
    // instead of a file.
    void logToPipe() { m_logToPipe = true; }
    int logPipe() const { return m_logPipeRead; }
    // Starts evmd --socket path (and the further arguments) and waits for its ready line.
    // runAsUid >= 0 drops to that user.
    bool start(const std::string& socketPath, int runAsUid = -1,
               const std::vector<std::string>& moreArgs = {});
    // Sends the signal and waits for the end; the exit code, or -1 (then it is killed).
    int stop(int signal);
    void kill();
    // Its process number while it runs; -1 before its start and after its end.
    pid_t pid() const;
    const std::string& socketPath() const { return m_socket; }
    std::string log() const;  // what it wrote to standard error so far
    long peakMemoryKb() const;
    // The scheduler's state letter of the process ('S' while it sleeps), or 0 when unknown.
    char schedulerState() const;
    // CPU time the process has used, user and system, in milliseconds; -1 when unknown.
    long cpuTimeMs() const;
    // A field of /proc/PID/status in kB (VmSize, VmRSS, ...); -1 when unknown.
    long statusKb(const char* field) const;

private:
    struct Limit {
        int resource;
        unsigned long value;
    };
    std::vector<Limit> m_limits;
    bool m_logToPipe = false;
    int m_logPipeRead = -1;
    std::unique_ptr<hostutil::ChildProcess> m_child;
    std::string m_socket;
    std::string m_logPath;
};

// Waits until the daemon on socket has sent out what it routed before the call: it opens a read
// queue of its own and closes it again. The daemon hands a message to all its readers in the
// turn that read it and answers a new request only in a later turn, so once one reader has a
// message and this returns true, every reader subscribed to it has it waiting too.
bool busSettled(const std::string& socket);

// A forked helper process running body(in, out): in reads lines from the test, out writes lines
// to it. The body's result is the exit code.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
Child spawn(const std::function<int(int in, int out)>& body);
// The child's exit code; -1 when it did not end in time (it is then killed).
int waitChild(Child& child, int timeoutMs);

// A message of totalLength bytes (at least 16) under eventId whose bytes 12-15 hold sequence;
// the header's size is totalLength - 12.
std::vector<unsigned char> makeMessage(uint32_t eventId, uint32_t sequence, size_t totalLength);
uint32_t sequenceOf(const unsigned char* message);

// This process's publisher queue on the bus set with platform::setBusSocketPath, and one
// message from makeMessage posted through it; false when the call failed (the last error kept).
bool openPublisher();
bool publish(uint32_t eventId, uint32_t sequence, size_t length = 44);
// One message within the time; its length, or 0 (with the last error kept).
DWORD readOne(HANDLE queue, unsigned char* buffer, DWORD timeoutMs);
// Waits until the daemon's log holds text; false when it did not within the time.
bool waitForLog(const Daemon& daemon, const std::string& text, int timeoutMs);

}  // namespace evmdtest
