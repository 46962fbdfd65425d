// flow_bench: the setup library as the installer meets it, with real processes. Install_Exit end
// to end (an evmd process, the interaction-manager peer imsim as a process, libtovrel.so loaded
// here) minus the time the library spends in Sleep (the 2000 ms pause and the null sound
// output's duration of each prompt); loading and unloading libtovrel.so; and the peak resident
// memory of tovrel-install over the whole flow, of evmd idle, and of evmd under a flood of
// 100,000 messages with one reader that keeps reading and one subscriber that never reads.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "benchreport.h"
#include "platform/evm.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_evm.h"
#include "platform/msgqueue.h"
#include "platform/setup.h"
#include "platform/testhooks.h"
#include "stats.h"

namespace {

// Measures the setup library and its companion programs as real processes and prints a table row
// for each result. main creates a temporary folder, has the prompts made in a unit root inside it,
// and then calls the row functions one after the other; each starts the processes it needs, waits
// until they say they are ready, measures and judges its own rows. The bus socket path and the
// debug sink are settings of the whole process, so a row function that finishes puts back those it
// changed. A missed target shows only in the table: the exit code speaks for the preparation
// alone.
typedef std::chrono::steady_clock Clock;

double elapsedNs(Clock::time_point since) {
    return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

// A debug sink that discards the text, so that writing it out does not weigh on the timed spans.
void dropText(void*, platform::DebugChannel, const WCHAR*) {}

// Starts a program with its standard output and error in a file; -1 when fork fails.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    const pid_t pid = fork();
    // The parent leaves here with the child's pid or with -1; everything below runs in the child
    // only.
    if (pid != 0) return pid;
    FILE* out = fopen(outputFile.c_str(), "w");
    if (out) {
        // Both descriptors share one open file and thus one write position, so output and errors
        // follow each other instead of overwriting.
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
    }
    // The pointers refer to the strings in argv, which stay alive until execv replaces the
    // process. execv needs the closing null and does not search PATH, so the first string has to
    // be the program's path.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
}

// Polls the file until it holds the text (bounded).
bool waitForText(const std::string& file, const std::string& text, int timeoutMs) {
    // Every pass reads the whole file again, so a text that arrives in two writes is still found.
    // A file that does not exist yet reads as empty and simply means another try a millisecond
    // later.
    const Clock::time_point start = Clock::now();
    while (elapsedNs(start) < timeoutMs * 1e6) {
        std::ifstream in(file);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) return true;
        usleep(1000);
    }
    return false;
}

// Returns true when the child ended by itself in time. Otherwise it kills the child and waits for
// it, so the child is reaped either way, status is filled in, and the pid must not be used again.
bool waitExit(pid_t pid, int timeoutMs, int* status) {
    const Clock::time_point start = Clock::now();
    while (elapsedNs(start) < timeoutMs * 1e6) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

// The high-water mark of a process's resident memory in KiB (VmHWM); -1 when unknown.
long peakResidentKiB(pid_t pid) {
    // The process must still be running, since its memory figures are gone from /proc once it has
    // ended. In a line such as "VmHWM:   3120 kB", atol skips the blanks after the label and stops
    // at the unit, giving 3120.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return atol(line.c_str() + 6);
    return -1;
}

std::string mib(long kib) { return bench::formatNumber(kib / 1024.0, 1) + " MiB"; }

// Owns one daemon process: whoever holds the object can leave early, and the destructor still
// stops the daemon.
class EvmdProcess {
public:
    // The name must be new within the folder. The log of an earlier daemon of that name would
    // already contain "ready" and could end the wait before the new one has started.
    bool start(const std::string& folder, const std::string& name) {
        m_socket = folder + "/" + name + ".sock";
        m_log = folder + "/" + name + ".log";
        m_pid = spawn({TOVREL_EVMD_PATH, "--socket", m_socket}, m_log);
        return m_pid > 0 && waitForText(m_log, "ready", 10000);
    }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitExit(m_pid, 5000, &status);
        // Makes a second call do nothing, such as the destructor's after an explicit stop, so that
        // no signal goes to a pid that may by then belong to another process.
        m_pid = -1;
    }
    ~EvmdProcess() { stop(); }
    pid_t pid() const { return m_pid; }
    const std::string& socket() const { return m_socket; }
    const std::string& log() const { return m_log; }

private:
    pid_t m_pid = -1;
    std::string m_socket;
    std::string m_log;
};

struct Library {
    void* handle = nullptr;
    bool load() {
        // RTLD_NOW resolves all function symbols during the load, so that cost falls here and not
        // in the first calls into the library.
        handle = dlopen(TOVREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr;
    }
    // There is no destructor that does this: a loaded library stays until unload is called.
    // Pointers obtained from symbol() are not valid after it.
    void unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
    template <typename F>
    F symbol(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

// ---- Install_Exit end to end -------------------------------------------------------------------

void installExitRow(const std::string& folder, const std::string& root) {
    EvmdProcess daemon;
    if (!daemon.start(folder, "flow")) {
        bench::printRow("Install_Exit end to end", "evmd did not start", "", "", "", -1);
        return;
    }
    platform::setRoot(root);
    platform::setExecutablePath("\\Windows\\wceload.exe");
    platform::setAudioSink(platform::AudioSink::Null);
    platform::setDebugSink(&dropText, nullptr);
    platform::setBusSocketPath(daemon.socket());

    const WCHAR* installDir = reinterpret_cast<const WCHAR*>(u"\\Program Files\\Tovrel");
    std::vector<double> own;
    double totalNs = 0;
    unsigned long long sleptMs = 0;
    bool granted = true;
    for (int run = 0; run < 7; ++run) {
        const std::string peerLog = folder + "/imsim" + std::to_string(run) + ".log";
        const pid_t peer = spawn(
            {TOVREL_IMSIM_PATH, "--bus", daemon.socket(), "--once", "--result", "76247"}, peerLog);
        if (!waitForText(peerLog, "imsim: ready", 10000)) {
            kill(peer, SIGKILL);
            waitpid(peer, nullptr, 0);
            granted = false;
            break;
        }
        Library library;
        if (!library.load()) break;
        library.symbol<pfnINSTALL_INIT>("Install_Init")(nullptr, TRUE, FALSE, installDir);
        pfnINSTALL_EXIT installExit = library.symbol<pfnINSTALL_EXIT>("Install_Exit");
        platform::clearSoundPlays();
        platform::resetSleptMilliseconds();
        const Clock::time_point start = Clock::now();
        installExit(nullptr, installDir, 0, 0, 0, 0, 0);
        const double took = elapsedNs(start);
        const unsigned long long slept = platform::sleptMilliseconds();
        const std::vector<platform::SoundPlay> plays = platform::soundPlays();
        library.unload();
        int status = 0;
        waitExit(peer, 5000, &status);
        if (plays.size() != 2 || !plays[0].result || !plays[1].result) granted = false;
        own.push_back(took - slept * 1e6);
        totalNs = took;
        sleptMs = slept;
    }
    platform::setBusSocketPath("");
    platform::resetBusConnection();
    platform::setDebugSink(nullptr, nullptr);
    daemon.stop();

    const double ownNs = bench::median(own);
    const std::string detail = "last run " + bench::formatTime(totalNs) + " minus " +
                               std::to_string(sleptMs) + " ms in Sleep";
    bench::printRow("Install_Exit end to end, real evmd and imsim processes (median of " +
                        std::to_string(own.size()) + ")",
                    bench::formatTime(ownNs) + " of its own", detail, "", "under 10 ms of its own",
                    granted && ownNs >= 0 ? ownNs < 10e6 : -1);
}

// ---- Loading and unloading libtovrel.so --------------------------------------------------------

void loadUnloadRow() {
    platform::setDebugSink(&dropText, nullptr);
    std::vector<double> cycles;
    bool unloaded = true;
    double first = -1;
    // One cycle more than the median uses: the first, which may still have to bring the file in
    // from disk, is reported apart from the other 200.
    for (int i = 0; i < 201; ++i) {
        const Clock::time_point start = Clock::now();
        Library library;
        if (!library.load()) break;
        library.unload();
        const double took = elapsedNs(start);
        if (i == 0)
            first = took;
        else
            cycles.push_back(took);
        // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident, so
        // null proves that dlclose really removed it. The check comes after the time was taken.
        if (dlopen(TOVREL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr) unloaded = false;
    }
    platform::setDebugSink(nullptr, nullptr);
    const double typical = bench::median(cycles);
    const double worst = cycles.empty() ? -1 : *std::max_element(cycles.begin(), cycles.end());
    bench::printRow("loading and unloading libtovrel.so (median of 200; dlopen + dlclose)",
                    bench::formatTime(typical),
                    "first " + bench::formatTime(first) + ", slowest " + bench::formatTime(worst) +
                        (unloaded ? "" : ", NOT unloaded"),
                    "", "under 1 ms", typical < 0 ? -1 : typical < 1e6 && unloaded);
}

// ---- Peak resident memory ----------------------------------------------------------------------

void installerMemoryRow(const std::string& root) {
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* null = fopen("/dev/null", "w");
        if (null) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        // The closing null needs its cast because execl takes variable arguments, where a bare
        // null constant may not be passed as a pointer.
        execl(TOVREL_INSTALL_PATH, TOVREL_INSTALL_PATH, "--root", root.c_str(), "--audio", "null",
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    // wait4 instead of waitExit, since it also returns the resource usage of this very child.
    // Linux gives ru_maxrss in KiB.
    const bool waited = wait4(pid, &status, 0, &usage) == pid;
    const bool done = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const long kib = usage.ru_maxrss;
    // An installer that fails counts as a miss here, not as "n/a".
    bench::printRow("peak resident memory: tovrel-install over the whole flow", mib(kib),
                    done ? "exit 0" : "exit " + std::to_string(WEXITSTATUS(status)), "",
                    "under 16 MiB", done ? kib < 16 * 1024 : 0);
}

// Opens a read queue for messages of up to 4096 bytes and subscribes it to a class; null stands
// for a failure of either step. Class 107 is the one the flood's event 107000 belongs to.
HANDLE subscribed(DWORD eventClass) {
    MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 4096, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);
    if (!queue || EVMSubscribe(queue, eventClass) != 1) return nullptr;
    return queue;
}

void daemonMemoryRows(const std::string& folder) {
    EvmdProcess daemon;
    if (!daemon.start(folder, "memory")) {
        bench::printRow("peak resident memory: evmd", "evmd did not start", "", "", "", -1);
        return;
    }
    usleep(100 * 1000);
    const long idle = peakResidentKiB(daemon.pid());
    bench::printRow("peak resident memory: evmd idle", mib(idle), "", "", "under 4 MiB",
                    idle < 0 ? -1 : idle < 4 * 1024);

    // The flood: one reader that keeps reading, one subscriber that never reads, and this
    // process publishing 100,000 messages of 44 bytes.
    const int kFlood = 100000;
    platform::setBusSocketPath(daemon.socket());
    int ready[2];
    if (pipe(ready) != 0) return;
    // The reader counts the messages up to the end mark (its first byte after the header is
    // 0xEE) and sends the count back: a write that the bus refuses (the publisher over its share
    // at the subscriber that never reads) delivers nothing to anyone.
    int counted[2];
    if (pipe(counted) != 0) return;
    const pid_t reader = fork();
    if (reader == 0) {
        close(ready[0]);
        close(counted[0]);
        HANDLE queue = subscribed(107);
        const char byte = 1;
        if (!queue || write(ready[1], &byte, 1) != 1) _exit(1);
        unsigned char buffer[4096];
        DWORD length = 0;
        DWORD flags = 0;
        int received = 0;
        while (ReadMsgQueue(queue, buffer, sizeof buffer, &length, 30000, &flags) &&
               !(length > 12 && buffer[12] == 0xEE))
            ++received;
        const bool ended = length > 12 && buffer[12] == 0xEE;
        _exit(write(counted[1], &received, sizeof received) == sizeof received && ended ? 0 : 1);
    }
    close(counted[1]);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        close(ready[0]);
        HANDLE queue = subscribed(107);
        const char byte = 1;
        if (!queue || write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    std::vector<unsigned char> bytes(44, 0x5A);
    const uint32_t header[3] = {107000, 0, 32};
    memcpy(bytes.data(), header, sizeof header);
    int accepted = 0;
    const Clock::time_point start = Clock::now();
    if (started && EVMCreatePubQ(reinterpret_cast<LPCWSTR>(u"Flood"), 4096, 500) == 1) {
        for (int i = 0; i < kFlood; ++i)
            if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(bytes.data())) == 1) ++accepted;
        std::vector<unsigned char> end = bytes;
        end[12] = 0xEE;
        for (int tries = 0; tries < 3; ++tries)
            if (EVMWritePubQ(reinterpret_cast<const EVMMSG*>(end.data())) == 1) break;
    }
    int readerStatus = 0;
    waitExit(reader, 60000, &readerStatus);
    int received = -1;
    if (read(counted[0], &received, sizeof received) != sizeof received) received = -1;
    close(counted[0]);
    const double took = elapsedNs(start);
    const long flooded = peakResidentKiB(daemon.pid());
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    EVMClosePubQ();
    platform::resetBusConnection();
    platform::setBusSocketPath("");
    daemon.stop();

    // Two read queues may hold kReadQueueQuotaBytes each in the daemon.
    const long quotaKiB = 2 * static_cast<long>(platform::kReadQueueQuotaBytes) / 1024;
    const bool allArrived =
        WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0 && received == accepted;
    bench::printRow(
        "peak resident memory: evmd under a flood of 100,000 messages (one reader, "
        "one subscriber that never reads)",
        mib(flooded),
        "idle " + mib(idle) + " + growth " + mib(flooded - idle) + "; " + std::to_string(accepted) +
            " accepted, reader got " + (allArrived ? "all" : "NOT all") + ", " +
            bench::formatTime(took),
        "", "growth within the quotas (2 queues x 1 MiB)",
        flooded < 0 ? -1 : allArrived && flooded - idle <= quotaKiB);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    char folderTemplate[] = "/tmp/flowbench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::string folder = folderTemplate;
    const std::string root = folder + "/unit-root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/Windows").c_str(), 0755);
    int status = 0;
    const pid_t maker = spawn({TOVREL_MKPROMPTS_PATH, "--root", root, "--tone", "--quiet"},
                              folder + "/mkprompts.log");
    if (!waitExit(maker, 120000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "flow_bench: mkprompts failed\n");
        return 1;
    }

    bench::printTableHeader("the setup library with real processes");
    installExitRow(folder, root);
    loadUnloadRow();
    installerMemoryRow(root);
    daemonMemoryRows(folder);

    if (getenv("FLOW_BENCH_KEEP") == nullptr) {
        const std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "flow_bench: could not remove %s\n", folder.c_str());
    }
    return 0;
}
