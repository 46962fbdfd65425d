// Process helpers of the event-manager tests: starting and stopping evmd, forking helpers,
// bounded line reads.
#include "support/evmdprocess.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/evm.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "common/childprocess.h"
#include "support/sanitizers.h"

namespace evmdtest {

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
    return out && chmod(to.c_str(), mode) == 0;
}

}  // namespace

std::string programCopyIn(const std::string& folder, const std::string& program,
                          const std::string& name) {
    std::ifstream file(program, std::ios::binary);
    char start[2] = {0, 0};
    file.read(start, 2);
    if (start[0] == '#' && start[1] == '!') return program;
    Dl_info library;
    if (!dladdr(reinterpret_cast<void*>(&platform::setBusSocketPath), &library) ||
        !library.dli_fname)
        return std::string();
    std::string libraryName = library.dli_fname;
    libraryName = libraryName.substr(libraryName.rfind('/') + 1);
    const std::string copy = folder + "/" + name;
    if (!copyFile(program, copy, 0755) ||
        !copyFile(library.dli_fname, folder + "/" + libraryName, 0644))
        return std::string();
    return copy;
}

long long startUpMs(const std::string& program) {
    const long long started = nowMs();
    runProgram({program, "--version"}, {}, 20000);
    return nowMs() - started;
}

std::string makePrivateFolder() {
    char folder[] = "/tmp/evmdtest-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    return folder;
}

void removeTree(const std::string& path) {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat state;
            if (lstat(child.c_str(), &state) == 0 && S_ISDIR(state.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

bool readLine(int fd, std::string* line, int timeoutMs) {
    line->clear();
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        struct pollfd waitFor = {fd, POLLIN, 0};
        if (poll(&waitFor, 1, static_cast<int>(left)) <= 0) continue;
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

void writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      int timeoutMs) {
    ProgramRun run;
    char outPath[] = "/tmp/evmdrun-out-XXXXXX";
    char errPath[] = "/tmp/evmdrun-err-XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    hostutil::ChildOptions options(hostutil::ChildStream::descriptor, hostutil::ChildStream::descriptor);
    options.outFd = outFd;
    options.errFd = errFd;
    options.environment = env;
    hostutil::ChildProcess child;
    if (child.start(args, options)) {
        run.exitCode = child.waitForExit(timeoutMs);
    } else {
        // As a shell says it: the reason on standard error, 127.
        run.exitCode = 127;
        const std::string line = child.error() + "\n";
        if (write(errFd, line.data(), line.size()) < 0) {
        }
    }
    close(outFd);
    close(errFd);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

Daemon::~Daemon() {
    if (pid() > 0) stop(SIGTERM);
    if (!m_logPath.empty()) unlink(m_logPath.c_str());
    if (m_logPipeRead >= 0) close(m_logPipeRead);
}

bool Daemon::start(const std::string& socketPath, int runAsUid,
                   const std::vector<std::string>& moreArgs) {
    m_socket = socketPath;
    // Another user runs a copy of the daemon, kept in the folder of its socket.
    std::string program = TOVREL_EVMD_PATH;
    if (runAsUid >= 0) {
        program = programCopyIn(socketPath.substr(0, socketPath.rfind('/')), TOVREL_EVMD_PATH, "evmd");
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
    hostutil::ChildOptions options(hostutil::ChildStream::capture, hostutil::ChildStream::descriptor);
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
            if (setgid(static_cast<gid_t>(runAsUid)) != 0 || setuid(static_cast<uid_t>(runAsUid)) != 0)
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
        for (; waitedMs + resendMs < boundMs && !m_child->waitForEnd(resendMs); waitedMs += resendMs)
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

std::string Daemon::log() const { return readAll(m_logPath); }

long Daemon::peakMemoryKb() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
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
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), 0, 0, EVM_MAX_MESSAGE_SIZE, TRUE};
    // The open is a request with a bounded wait for its answer.
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    platform::setBusSocketPath("");
    if (queue == nullptr || queue == INVALID_HANDLE_VALUE) return false;
    CloseMsgQueue(queue);
    return true;
}

Child spawn(const std::function<int(int in, int out)>& body) {
    int down[2];
    int up[2];
    Child child;
    if (pipe(down) != 0 || pipe(up) != 0) return child;
    child.pid = fork();
    if (child.pid == 0) {
        close(down[1]);
        close(up[0]);
        const int code = body(down[0], up[1]);
        _exit(code);
    }
    close(down[0]);
    close(up[1]);
    child.toChild = down[1];
    child.fromChild = up[0];
    return child;
}

int waitChild(Child& child, int timeoutMs) {
    if (child.pid <= 0) return -1;
    const int code = hostutil::waitForChild(child.pid, timeoutMs);
    child.pid = -1;
    close(child.toChild);
    close(child.fromChild);
    return code;
}

std::vector<unsigned char> makeMessage(uint32_t eventId, uint32_t sequence, size_t totalLength) {
    std::vector<unsigned char> message(totalLength, 0x5A);
    const uint32_t header[3] = {eventId, 0, static_cast<uint32_t>(totalLength - 12)};
    memcpy(message.data(), header, sizeof header);
    memcpy(message.data() + 12, &sequence, sizeof sequence);
    return message;
}

uint32_t sequenceOf(const unsigned char* message) {
    uint32_t sequence;
    memcpy(&sequence, message + 12, sizeof sequence);
    return sequence;
}

bool openPublisher() {
    return EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Test"), 4096, 500) == 1;
}

bool publish(uint32_t eventId, uint32_t sequence, size_t length) {
    const std::vector<unsigned char> message = makeMessage(eventId, sequence, length);
    return EVMWritePubQ(reinterpret_cast<const EVMMSG*>(message.data())) == 1;
}

DWORD readOne(HANDLE queue, unsigned char* buffer, DWORD timeoutMs) {
    DWORD bytesRead = 0;
    DWORD flags = 0;
    if (!ReadMsgQueue(queue, buffer, 4096, &bytesRead, timeoutMs, &flags)) return 0;
    return bytesRead;
}

bool waitForLog(const Daemon& daemon, const std::string& text, int timeoutMs) {
    for (const long long deadline = nowMs() + timeoutMs; nowMs() < deadline; usleep(10000)) {
        if (daemon.log().find(text) != std::string::npos) return true;
    }
    return daemon.log().find(text) != std::string::npos;
}

}  // namespace evmdtest
