// A program run as a child process (see childprocess.h).
#include "common/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/stopsignals.h"

// Runs programs as child processes: fork and execve start one, a close-on-exec pipe tells the
// parent whether the exec worked, and a reader thread cuts captured output into lines. start()
// prepares strings, pointers and descriptors before the fork, then blocks until the child runs the
// program or reports an error. A wait first looks without reaping, then reaps under m_stateMutex,
// which signal() takes too. Lines reach waiting callers through m_lines, guarded by m_linesMutex
// and announced by m_linesChanged. The destructor ends a running child before it stops the reader
// and closes the pipes.
extern char** environ;

namespace hostutil {

namespace {

// What awaitEnd() found: a child ready to be reaped, one still running at the bound, or a number
// that waitid refuses.
enum class End { ended, running, notOurs };

// The one bounded wait for a child's end. It looks without reaping (WNOWAIT), so that the
// process number stays the child's until the caller collects it.
End awaitEnd(pid_t pid, int timeoutMs) {
    // The steady clock keeps the bound right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    long pauseNs = 500 * 1000;
    for (;;) {
        siginfo_t info;
        // With WNOHANG, waitid also returns 0 when nothing has ended yet. The cleared si_pid tells
        // the two apart: it stays 0 while the child runs.
        memset(&info, 0, sizeof info);
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return End::notOurs;
        }
        if (info.si_pid == pid) return End::ended;
        // The deadline is tested after the look, so a timeout of 0 still finds a child that has
        // already ended.
        if (std::chrono::steady_clock::now() >= deadline) return End::running;
        // Polling for the end, not waiting out a pause: a little longer each round, up to 10 ms.
        const struct timespec pause = {0, pauseNs};
        nanosleep(&pause, nullptr);
        // The pause doubles from 0.5 ms through 1, 2, 4 and 8 to 16 ms, and stays there because 16
        // is no longer below 10.
        if (pauseNs < 10 * 1000 * 1000) pauseNs *= 2;
    }
}

// Reaps an ended (or killed) child: its exit code, 128 + n for signal n; -1 when not ours.
int reap(pid_t pid, int* signalNumber) {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (got != pid) return -1;
    if (WIFSIGNALED(status)) {
        *signalNumber = WTERMSIG(status);
        return signalExitStatus(WTERMSIG(status));
    }
    *signalNumber = 0;
    return WEXITSTATUS(status);
}

std::string errorText(int error) { return std::strerror(error); }

// The parent's environment with the entries applied ("NAME=value" sets, "NAME=" removes).
std::vector<std::string> childEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.push_back(*entry);
    // Entries apply in order, so the last one for a name wins: "A=1" then "A=2" leaves only A=2.
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) continue;  // no entry
        // The name keeps its '=', so that "PATH=" does not match an entry such as "PATHS=x".
        const std::string name = entry.substr(0, equals + 1);
        // The index stays put after an erase, because the next entry has moved into its place.
        // Going through the whole list also removes duplicates of the name.
        for (size_t i = 0; i < environment.size();) {
            if (environment[i].compare(0, name.size(), name) == 0) {
                environment.erase(environment.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        // "NAME=" ends at its '=', so nothing is added back and the variable stays removed.
        if (equals + 1 < entry.size()) environment.push_back(entry);
    }
    return environment;
}

// The program's path: as given, or found in the environment's PATH; "" when none is there.
std::string programPath(const std::string& program, bool searchPath,
                        const std::vector<std::string>& environment) {
    // A path is returned unchecked. If nothing is there, execve fails in the child and the error
    // comes back through the report pipe.
    if (!searchPath || program.find('/') != std::string::npos) return program;
    // Used when the child's environment has no PATH at all.
    std::string folders = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& entry : environment)
        if (entry.compare(0, 5, "PATH=") == 0) folders = entry.substr(5);
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        // An empty part of PATH means the current folder: "/bin::/usr/bin" tries /bin, then ".",
        // then /usr/bin.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info;
        // Folders can carry execute permission too, so the candidate must also be a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

// What the child reports through its close-on-exec pipe when it cannot run the program.
struct ChildFailure {
    int stage;  // kSetUp or kExec
    int error;
};
// The stage picks the parent's wording: "cannot set up" for kSetUp, "cannot run" for kExec.
const int kSetUp = 1;
const int kExec = 2;

// In the child: reports the failure and ends.
[[noreturn]] void childFails(int reportFd, int stage, int error) {
    const ChildFailure failure = {stage, error};
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice. The status is 127 whether or not the report could be
    // written.
    if (write(reportFd, &failure, sizeof failure) < 0) _exit(127);
    _exit(127);
}

// In the child: makes source descriptor target (the copy without close-on-exec).
bool placeDescriptor(int source, int target) {
    // dup2 onto the same number changes nothing and would leave close-on-exec set, so that the
    // descriptor vanished at exec. Here the flag is cleared instead.
    if (source == target) return fcntl(target, F_SETFD, 0) == 0;
    return dup2(source, target) == target;
}

// Setting the descriptor to -1 lets cleanup paths overlap without closing a number twice, which
// could hit a descriptor opened since.
void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

int waitForChild(pid_t pid, int timeoutMs) {
    if (pid <= 0) return -1;
    const End end = awaitEnd(pid, timeoutMs);
    if (end == End::notOurs) return -1;
    // Not yet reaped, the child still owns its number here, even if it ended just after the bound.
    if (end == End::running) kill(pid, SIGKILL);
    int signalNumber = 0;
    const int code = reap(pid, &signalNumber);
    // A child killed at the bound gives -1, not 137, so that the caller can tell a timeout from an
    // end by signal.
    return end == End::ended ? code : -1;
}

ChildProcess::~ChildProcess() {
    // The child is ended first, so that its ends of the pipes close and the reader can finish by
    // itself before stopReader() has to wake it.
    if (pid() > 0) terminate();
    stopReader();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) {
        m_error = "cannot start a program without a name";
        m_failure = Failure::cannotStart;
        return false;
    }
    return start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), options);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options) {
    m_failure = Failure::cannotStart;
    if (m_started) {
        m_error = "cannot start " + program + ": this child process was started before";
        return false;
    }
    // Everything the child needs is made here, before the fork.
    std::vector<std::string> entries = options.environment;
    if (!options.pidVariable.empty()) entries.push_back(options.pidVariable + "=");
    std::vector<std::string> environment = childEnvironment(entries);
    // The pid entry's digits are written in the child, into room kept here.
    const size_t pidEntry = environment.size();
    if (!options.pidVariable.empty())
        environment.push_back(options.pidVariable + "=" + std::string(20, '\0'));
    const std::string path = programPath(program, options.searchPath, environment);
    if (path.empty()) {
        m_error = "cannot run " + program + ": " + errorText(ENOENT);
        return false;
    }
    std::vector<char*> argvPointers;
    argvPointers.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argvPointers.push_back(const_cast<char*>(argument.c_str()));
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& entry : environment) envPointers.push_back(&entry[0]);
    envPointers.push_back(nullptr);
    char* pidDigits = pidEntry < environment.size()
                          ? &environment[pidEntry][options.pidVariable.size() + 1]
                          : nullptr;

    // The descriptors: pipes and /dev/null are close-on-exec here, so that no other child of
    // the parent holds them; the child's copies on 1 and 2 are not.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int report[2] = {-1, -1};
    int devNull = -1;
    auto closeAll = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &report[0], &report[1],
                        &devNull, &m_wakePipe[0], &m_wakePipe[1]})
            closeIfOpen(*fd);
    };
    const bool captureOut = options.out == ChildStream::capture;
    const bool captureErr = options.err == ChildStream::capture;
    if ((captureOut && pipe2(outPipe, O_CLOEXEC) != 0) ||
        (captureErr && pipe2(errPipe, O_CLOEXEC) != 0) || pipe2(report, O_CLOEXEC) != 0 ||
        (captureOut || captureErr ? pipe2(m_wakePipe, O_CLOEXEC) != 0 : false)) {
        m_error = "cannot make a pipe: " + errorText(errno);
        closeAll();
        return false;
    }
    if (options.out == ChildStream::discard || options.err == ChildStream::discard) {
        devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0) {
            m_error = "cannot open /dev/null: " + errorText(errno);
            closeAll();
            return false;
        }
    }
    auto sourceOf = [&](ChildStream stream, int callersFd, int pipeWrite, int own) {
        switch (stream) {
        case ChildStream::inherit: return own;
        case ChildStream::discard: return devNull;
        case ChildStream::descriptor: return callersFd;
        case ChildStream::capture: return pipeWrite;
        case ChildStream::toOutput: return -1;
        }
        return own;
    };
    const int outSource =
        sourceOf(options.out == ChildStream::toOutput ? ChildStream::inherit : options.out,
                 options.outFd, outPipe[1], STDOUT_FILENO);
    const int errSource = sourceOf(options.err, options.errFd, errPipe[1], STDERR_FILENO);
    const bool errToOutput = options.err == ChildStream::toOutput;
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        m_error = "cannot start " + program + ": " + errorText(errno);
        closeAll();
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the parent may have other threads.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault;
        memset(&byDefault, 0, sizeof byDefault);
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &byDefault, nullptr);
        sigaction(SIGXFSZ, &byDefault, nullptr);
        if (options.ownGroup) setpgid(0, 0);
        if (options.endWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
        }
        // Standard output is placed first: a source of standard error on 1 is moved away before.
        int out = outSource;
        int err = errSource;
        if (!errToOutput && err == STDOUT_FILENO && out != STDOUT_FILENO) {
            err = fcntl(err, F_DUPFD_CLOEXEC, 3);
            if (err < 0) childFails(report[1], kSetUp, errno);
        }
        if (!placeDescriptor(out, STDOUT_FILENO)) childFails(report[1], kSetUp, errno);
        if (!placeDescriptor(errToOutput ? STDOUT_FILENO : err, STDERR_FILENO))
            childFails(report[1], kSetUp, errno);
        if (pidDigits) {
            char digits[20];
            int count = 0;
            for (unsigned long value = static_cast<unsigned long>(getpid());
                 value > 0 || count == 0; value /= 10)
                digits[count++] = static_cast<char>('0' + value % 10);
            for (int i = 0; i < count; ++i) pidDigits[i] = digits[count - 1 - i];
            pidDigits[count] = '\0';
        }
        if (options.beforeExec) {
            const int error = options.beforeExec();
            if (error != 0) childFails(report[1], kSetUp, error);
        }
        execve(path.c_str(), argvPointers.data(), envPointers.data());
        childFails(report[1], kExec, errno);
    }

    closeIfOpen(report[1]);
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    closeIfOpen(devNull);
    ChildFailure failure = {0, 0};
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {}
    closeIfOpen(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        m_error = (failure.stage == kExec ? "cannot run " : "cannot set up ") + program + ": " +
                  errorText(failure.error);
        closeAll();
        int ignored = 0;
        reap(pid, &ignored);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_pid = pid;
        m_started = true;
    }
    m_failure = Failure::none;
    m_error.clear();
    if (captureOut || captureErr) {
        m_outPipe = outPipe[0];
        m_errPipe = errPipe[0];
        m_onLine = options.onLine;
        const int result = pthread_create(&m_reader, nullptr, &ChildProcess::readerMain, this);
        if (result != 0) {
            m_error = "cannot start a thread to read " + program + ": " + errorText(result);
            m_failure = Failure::noThread;
            closeIfOpen(m_outPipe);
            closeIfOpen(m_errPipe);
            closeIfOpen(m_wakePipe[0]);
            closeIfOpen(m_wakePipe[1]);
            terminate();
            return false;
        }
        m_readerRunning = true;
    } else {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        m_outputEnded = true;
    }
    return true;
}

void* ChildProcess::readerMain(void* self) {
    static_cast<ChildProcess*>(self)->readLines();
    return nullptr;
}

void ChildProcess::readLines() {
    const int fds[2] = {m_outPipe, m_errPipe};
    bool open[2] = {m_outPipe >= 0, m_errPipe >= 0};
    std::string partial[2];
    auto emit = [this](std::string text, bool error) {
        // Called without the lock, so that the callback may itself use lines() or saw(). The
        // current line is not among them yet.
        if (m_onLine) m_onLine(text, error);
        std::lock_guard<std::mutex> lock(m_linesMutex);
        m_lines.push_back(Line{std::move(text), error, Clock::now()});
        m_linesChanged.notify_all();
    };
    bool woken = false;
    while ((open[0] || open[1]) && !woken) {
        struct pollfd waitFor[3];
        int which[3];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            waitFor[count] = {fds[i], POLLIN, 0};
            which[count++] = i;
        }
        // The wake pipe goes last, marked -1, so streams that are ready in the same round are
        // still read once before the loop ends.
        waitFor[count] = {m_wakePipe[0], POLLIN, 0};
        which[count++] = -1;
        if (poll(waitFor, count, -1) < 0) continue;
        for (nfds_t k = 0; k < count; ++k) {
            // A closed pipe may report POLLHUP without POLLIN. It must still be read, since the 0
            // from read is what marks the stream as ended.
            if (!(waitFor[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = which[k];
            if (i < 0) {
                woken = true;
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                open[i] = false;
                continue;
            }
            partial[i].append(buffer, static_cast<size_t>(got));
            size_t end;
            // One read can hold several lines or part of one: "ab\ncd" gives "ab" and keeps "cd"
            // until a later read brings its line end.
            while ((end = partial[i].find('\n')) != std::string::npos) {
                std::string line = partial[i].substr(0, end);
                partial[i].erase(0, end + 1);
                emit(std::move(line), i == 1);
            }
        }
    }
    // Last text without a line end still becomes a line, also when the reader was woken early.
    for (int i = 0; i < 2; ++i)
        if (!partial[i].empty()) emit(partial[i], i == 1);
    std::lock_guard<std::mutex> lock(m_linesMutex);
    m_outputEnded = true;
    m_linesChanged.notify_all();
}

void ChildProcess::awaitOutputEnd(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_linesMutex);
    m_linesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_outputEnded; });
}

void ChildProcess::stopReader() {
    if (m_readerRunning) {
        awaitOutputEnd(kOutputEndBoundMs);
        // Whatever still holds the pipes, the reader ends now.
        const char wake = 'x';
        if (write(m_wakePipe[1], &wake, 1) < 0) {}
        pthread_join(m_reader, nullptr);
        m_readerRunning = false;
    }
    closeIfOpen(m_outPipe);
    closeIfOpen(m_errPipe);
    closeIfOpen(m_wakePipe[0]);
    closeIfOpen(m_wakePipe[1]);
}

bool ChildProcess::collectIfEnded(int timeoutMs) {
    const pid_t child = pid();
    if (child <= 0) return true;
    // This long wait runs without m_stateMutex, so that another thread can call signal()
    // meanwhile.
    const End end = awaitEnd(child, timeoutMs);
    if (end == End::running) return false;
    // Reaped under the lock, so that signal() never reaches a process that took the number.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    int signalNumber = 0;
    // If the child was not ours to wait for, reap() gives -1 and that is kept as the exit code.
    m_exitCode = reap(m_pid, &signalNumber);
    m_exitSignal = signalNumber;
    m_pid = -1;
    return true;
}

bool ChildProcess::waitForEnd(int timeoutMs) {
    if (!collectIfEnded(timeoutMs)) return false;
    if (m_readerRunning) awaitOutputEnd(kOutputEndBoundMs);
    return true;
}

int ChildProcess::waitForExit(int timeoutMs) {
    if (!m_started) return -1;
    if (waitForEnd(timeoutMs)) return code();
    signal(SIGKILL);
    collectIfEnded(24 * 3600 * 1000);  // a killed process ends
    if (m_readerRunning) awaitOutputEnd(kOutputEndBoundMs);
    // Reports the timeout. The code from reaping is kept all the same, so a later call returns
    // that, 137 after the SIGKILL.
    return -1;
}

int ChildProcess::terminate(int graceMs) {
    if (!m_started) return -1;
    // A child collected earlier has pid -1, so no signal is sent and the stored code is returned.
    if (pid() > 0) {
        signal(SIGTERM);
        if (!collectIfEnded(graceMs)) {
            signal(SIGKILL);
            collectIfEnded(24 * 3600 * 1000);  // a killed process ends
        }
    }
    if (m_readerRunning) awaitOutputEnd(kOutputEndBoundMs);
    return code();
}

void ChildProcess::signal(int number) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Goes to the child alone, even with ownGroup: processes that it started itself are not
    // signalled.
    if (m_pid > 0) kill(m_pid, number);
}

pid_t ChildProcess::pid() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_pid;
}

int ChildProcess::exitSignal() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_exitSignal;
}

int ChildProcess::code() const {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_exitCode;
}

bool ChildProcess::waitForLine(const std::string& text, int timeoutMs) {
    bool found = false;
    auto look = [&] {
        // The position moves past each line looked at, matching or not. With "a", "ready", "b", a
        // search for "ready" leaves it at "b", and a later search for "a" does not go back. Lines
        // from a separately captured standard error are passed over.
        for (; m_searchFrom < m_lines.size() && !found; ++m_searchFrom)
            found = !m_lines[m_searchFrom].error &&
                    m_lines[m_searchFrom].text.find(text) != std::string::npos;
        return found;
    };
    std::unique_lock<std::mutex> lock(m_linesMutex);
    m_linesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return look() || m_outputEnded; });
    return found || look();
}

std::vector<ChildProcess::Line> ChildProcess::lines() const {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    return m_lines;
}

std::string ChildProcess::output() const {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    std::string text;
    for (const Line& line : m_lines) text += line.text + "\n";
    return text;
}

bool ChildProcess::saw(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    // Looks at both streams from the first line and leaves waitForLine()'s position alone.
    for (const Line& line : m_lines)
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace hostutil
