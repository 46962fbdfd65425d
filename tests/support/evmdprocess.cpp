// The evmd program as a test runs it (see evmdprocess.h).
#include "support/evmdprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "support/folders.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"
#include "support/sanitizers.h"

namespace evmdtest {

Daemon::~Daemon() {
    if (pid() > 0) stop(SIGTERM);
    // The log goes away with the object, so a test that needs the text must call log() before
    // then.
    if (!m_logPath.empty()) unlink(m_logPath.c_str());
    if (m_logPipeRead >= 0) close(m_logPipeRead);
}

bool Daemon::start(const std::string& socketPath, int runAsUid,
                   const std::vector<std::string>& moreArgs) {
    m_socket = socketPath;
    // Another user runs a copy of the daemon, kept in the folder of its socket.
    std::string program = TOVREL_EVMD_PATH;
    if (runAsUid >= 0) {
        program =
            programCopyIn(socketPath.substr(0, socketPath.rfind('/')), TOVREL_EVMD_PATH, "evmd");
        if (program.empty()) return false;
    }
    char logPath[] = "/tmp/evmd-log-XXXXXX";
    int logFd = mkstemp(logPath);
    m_logPath = logPath;
    if (m_logToPipe) {
        int logPipe[2];
        if (pipe2(logPipe, O_CLOEXEC) != 0) return false;
        close(logFd);
        logFd = logPipe[1];
        if (m_logPipeRead >= 0) close(m_logPipeRead);
        m_logPipeRead = logPipe[0];
    }
    // Its ready line comes on standard output, its log on standard error.
    hostutil::ChildOptions options(hostutil::ChildStream::capture,
                                   hostutil::ChildStream::descriptor);
    options.errFd = logFd;
    // Freed blocks go back at once, so the daemon's peak memory shows what it holds.
    const char* asan = getenv("ASAN_OPTIONS");
    options.environment.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                                  ":quarantine_size_mb=4");
    // Its own copy finds its library beside it, and it needs nothing of the checkout.
    if (runAsUid >= 0)
        options.environment.push_back("LD_LIBRARY_PATH=" + program.substr(0, program.rfind('/')));
    const std::vector<Limit> limits = m_limits;
    options.beforeExec = [&limits, runAsUid]() {
        for (const Limit& limit : limits) {
            const struct rlimit value = {limit.value, limit.value};
            if (setrlimit(limit.resource, &value) != 0) return errno;
        }
        if (runAsUid >= 0) {
            if (setgid(static_cast<gid_t>(runAsUid)) != 0 ||
                setuid(static_cast<uid_t>(runAsUid)) != 0)
                return errno;
            if (chdir("/") != 0) return errno;
        }
        return 0;
    };
    std::vector<std::string> args = {program, "--socket", socketPath};
    args.insert(args.end(), moreArgs.begin(), moreArgs.end());
    m_child.reset(new hostutil::ChildProcess);
    const bool started = m_child->start(args, options);
    close(logFd);
    if (!started) return false;
    const std::string ready = "evmd: ready on " + socketPath;
    if (!m_child->waitForLine("evmd: ready on ", 15000)) return false;
    return m_child->lines().front().text == ready;
}

int Daemon::stop(int signal) {
    if (pid() <= 0) return -1;
    m_child->signal(signal);
    // Generous: under ThreadSanitizer on a loaded machine the daemon's way out is slow. There
    // the signal is also sent again every two seconds: ThreadSanitizer defers a handler until
    // the thread next passes one of its hooks, and once, on a loaded machine, a daemon sent the
    // signal right after its start was still in its wait 30 s later. The daemon takes a second
    // stop signal like the first. Elsewhere one signal must do.
    const int boundMs = 30000;
    const int resendMs = 2000;
    int waitedMs = 0;
    if (testsupport::kUnderThreadSanitizer) {
        for (; waitedMs + resendMs < boundMs && !m_child->waitForEnd(resendMs);
             waitedMs += resendMs)
            m_child->signal(signal);
    }
    return m_child->waitForExit(boundMs - waitedMs);
}

void Daemon::kill() {
    if (pid() <= 0) return;
    m_child->signal(SIGKILL);
    m_child->waitForExit(10000);
}

pid_t Daemon::pid() const { return m_child ? m_child->pid() : -1; }

std::string Daemon::log() const { return fileText(m_logPath); }

long Daemon::peakMemoryKb() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtol skips the blanks after the colon and stops at the unit: "VmHWM:   5124 kB" gives
        // 5124.
        if (line.compare(0, 6, "VmHWM:") == 0) return strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

long Daemon::cpuTimeMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const size_t end = line.rfind(')');
    if (end == std::string::npos) return -1;
    // After the command: state (3), then fields 4 to 13, then utime (14) and stime (15).
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) ticks += strtol(field.c_str(), nullptr, 10);
    }
    // Clock ticks to milliseconds: 42 ticks at 100 per second give 420.
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

long Daemon::statusKb(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    const std::string name = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0)
            return strtol(line.c_str() + name.size(), nullptr, 10);
    }
    return -1;
}

char Daemon::schedulerState() const {
    // The field after the command name, which is in parentheses and may itself hold them.
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

bool busSettled(const std::string& socket) {
    platform::setBusSocketPath(socket);
    // The zero for the message count sets no limit, and TRUE asks for the reading end.
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, EVM_MAX_MESSAGE_SIZE, TRUE};
    // The open is a request with a bounded wait for its answer.
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    platform::setBusSocketPath("");
    if (queue == nullptr || queue == INVALID_HANDLE_VALUE) return false;
    CloseMsgQueue(queue);
    return true;
}

bool waitForLog(const Daemon& daemon, const std::string& text, int timeoutMs) {
    for (const long long deadline = nowMs() + timeoutMs; nowMs() < deadline; usleep(10000)) {
        if (daemon.log().find(text) != std::string::npos) return true;
    }
    // A last look after the deadline catches text written since the previous poll, and gives one
    // check even with a time limit of 0.
    return daemon.log().find(text) != std::string::npos;
}

}  // namespace evmdtest
