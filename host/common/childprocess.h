// A program run as a child process, for the host programs and the tests alike: its environment
// entries, where its standard output and error go (the parent's, /dev/null, a descriptor of the
// caller's, or captured line by line on a thread of the helper's own), an own process group, an
// end with the parent, and a step of the caller's in the child before exec. Every wait is
// bounded, and no child outlives the object that started it.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hostutil {

// Waits at most timeoutMs for the end of child pid (one of this process's, started by any means)
// and reaps it: its exit code, 128 + n when signal n ended it; -1 when it still ran at the bound
// (it is then killed with SIGKILL and reaped) or is no child of this process.
int waitForChild(pid_t pid, int timeoutMs);

// Where a child's standard output or standard error goes.
enum class ChildStream {
    inherit,     // the parent's own
    discard,     // /dev/null
    descriptor,  // the caller's descriptor (ChildOptions::outFd or errFd), which stays the caller's
    capture,     // a pipe read line by line on the helper's thread (ChildProcess::lines)
    toOutput,    // standard error only: where standard output goes, in the order written (2>&1)
};

struct ChildOptions {
    ChildOptions(ChildStream outTo = ChildStream::inherit, ChildStream errTo = ChildStream::inherit)
        : out(outTo), err(errTo) {}

    ChildStream out;
    ChildStream err;
    int outFd = -1;
    int errFd = -1;
    // Extra environment entries over the parent's: "NAME=value" sets NAME, "NAME=" removes it.
    std::vector<std::string> environment;
    // An environment entry of this name holds the child's own process number (as LISTEN_PID of
    // socket activation must); none when empty.
    std::string pidVariable;
    // Each captured line (without its end) as it comes, on the reader thread, before it is kept;
    // fromError when it came from a captured standard error.
    std::function<void(const std::string& line, bool fromError)> onLine;
    // A program name without '/' is looked up in the PATH of the child's environment.
    bool searchPath = false;
    // A process group of its own: a terminal's Ctrl-C reaches the parent only, which stops it.
    bool ownGroup = false;
    // SIGTERM when the parent ends first (PR_SET_PDEATHSIG: strictly, when the thread that
    // started it ends; start it from a thread that lives as long as the child should).
    bool endWithParent = false;
    // Runs in the child once its standard output and error are in place, just before exec (for
    // resource limits, a drop to another user, descriptors handed over). It runs between fork and
    // exec in a process whose other threads are gone with whatever they held: only
    // async-signal-safe calls (dup2, fcntl, close, setrlimit, setgroups, setgid, setuid, chdir),
    // no allocation, no locks, no stdio; prepare every value before start. It returns 0, or an
    // errno value that ends the child and makes start fail with its reason.
    std::function<int()> beforeExec;
};

// Standard output and error captured as one stream, in the order the program wrote them (2>&1).
inline ChildOptions capturedTogether() {
    return ChildOptions(ChildStream::capture, ChildStream::toOutput);
}

class ChildProcess {
public:
    typedef std::chrono::steady_clock Clock;
    struct Line {
        std::string text;  // without its end
        bool error;        // from a captured standard error
        Clock::time_point at;
    };
    enum class Failure { none, cannotStart, noThread };
    // How long terminate() waits after SIGTERM before it sends SIGKILL.
    static const int kTerminateGraceMs = 2000;
    // How long a wait for the end goes on, once the child has ended, for the end of its captured
    // output (a process of its own that still holds the pipe delays it).
    static const int kOutputEndBoundMs = 5000;

    ChildProcess() = default;
    // Ends the child as terminate() does if it still runs, and stops the reader.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (a path; or a name looked up in PATH, see searchPath) with the arguments,
    // once per object. False when it could not: error() then says why in the C library's words
    // ("cannot make a pipe: ...", "cannot start PROG: ...", "cannot run PROG: ...", "cannot set
    // up PROG: ...", "cannot start a thread to read PROG: ..."), and failure() which step failed.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const ChildOptions& options = ChildOptions());
    // The same with the program as argv[0].
    bool start(const std::vector<std::string>& argv, const ChildOptions& options = ChildOptions());
    const std::string& error() const { return m_error; }
    Failure failure() const { return m_failure; }

    // Waits at most timeoutMs for a line of standard output (with standard error when it goes
    // there) that contains text, after the line the previous call found; lines read before the
    // call count. False at the bound or once the output has ended without one.
    bool waitForLine(const std::string& text, int timeoutMs);
    // Waits at most timeoutMs for its end: the exit code, 128 + n when signal n ended it; -1 when
    // it still ran at the bound (it is then killed with SIGKILL and reaped) or never started.
    // Once it has ended it returns the same code at once. With captured output it then waits
    // up to kOutputEndBoundMs for the last lines.
    int waitForExit(int timeoutMs);
    // Waits at most timeoutMs for its end and leaves it running when it has not ended: true once
    // it has ended (waitForExit then gives its code at once), or when it never started.
    bool waitForEnd(int timeoutMs);
    // SIGTERM, then SIGKILL when it still runs graceMs later, and waits for its end: the exit
    // code or 128 + the signal that ended it (-1 when it never started).
    int terminate(int graceMs = kTerminateGraceMs);
    // Sends signal number unless it has ended. Safe from any thread; the waits are for one.
    void signal(int number);
    // Its process number until its end is collected by a wait; -1 before and after.
    pid_t pid() const;
    // The signal that ended it; 0 while it runs or when it exited.
    int exitSignal() const;

    // The captured lines so far, in the order read (one stream at a time).
    std::vector<Line> lines() const;
    // The captured lines as one text, each with its line end.
    std::string output() const;
    // Whether a captured line contains text.
    bool saw(const std::string& text) const;

private:
    static void* readerMain(void* self);
    void readLines();
    bool collectIfEnded(int timeoutMs);
    void awaitOutputEnd(int timeoutMs);
    void stopReader();
    int code() const;

    mutable std::mutex m_stateMutex;  // the process number and the end, against signal()
    pid_t m_pid = -1;
    int m_exitCode = -1;
    int m_exitSignal = 0;
    bool m_started = false;
    std::string m_error;
    Failure m_failure = Failure::none;

    std::function<void(const std::string&, bool)> m_onLine;
    int m_outPipe = -1;
    int m_errPipe = -1;
    int m_wakePipe[2] = {-1, -1};  // written to stop the reader
    bool m_readerRunning = false;
    pthread_t m_reader;
    mutable std::mutex m_linesMutex;
    std::condition_variable m_linesChanged;
    std::vector<Line> m_lines;
    size_t m_searchFrom = 0;
    bool m_outputEnded = false;
};

}  // namespace hostutil
