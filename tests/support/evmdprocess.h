// The evmd program as a test runs it: started on a private socket and watched for its ready
// line, stopped by a signal, its log and its process's state read while it runs; and the waits
// on it (its log, the messages it routed). Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/childprocess.h"

namespace evmdtest {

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

// Waits until the daemon's log holds text; false when it did not within the time.
bool waitForLog(const Daemon& daemon, const std::string& text, int timeoutMs);

}  // namespace evmdtest
