// tovrel-install: stands in for the unit's cabinet installer. It sets the platform up (the unit's
// file system root, the language, the audio sink, the wave-route answer, the bus), loads
// libtovrel.so with dlopen (which runs the library's entry routine), calls Install_Init and
// Install_Exit (or Uninstall_Init and Uninstall_Exit), unloads the library and prints a summary.
// Without --bus it runs the whole flow on its own: an event manager on a thread of this process
// on a private socket, and the interaction-manager peer imsim as a child process.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "busobserver.h"
#include "childprocess.h"
#include "common/hosttext.h"
#include "options.h"
#include "platform/evmdaemon.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/setup.h"
#include "platform/sync.h"

namespace {

const int kPeerReadyTimeoutMs = 10000;
const int kReleaseGraceMs = 1000;

bool g_quiet = false;
std::mutex g_outputMutex;

void printLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void say(const std::string& line) {
    if (!g_quiet) printLine("tovrel-install: " + line);
}

// The library's debugger output, one record per line as it comes.
void onDebugText(void*, platform::DebugChannel, const WCHAR* text) {
    if (g_quiet) return;
    std::string line = hostutil::toUtf8(text);
    std::string cleaned;
    for (char c : line)
        if (c != '\r') cleaned += c;
    while (!cleaned.empty() && cleaned.back() == '\n') cleaned.pop_back();
    size_t start = 0;
    while (start < cleaned.size() && cleaned[start] == '\n') ++start;
    if (start < cleaned.size()) printLine(cleaned.substr(start));
}

void onDaemonLog(void*, const char* line) {
    if (!g_quiet) printLine(std::string("evmd: ") + line);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectories(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && !isDirectory(partial) && mkdir(partial.c_str(), 0755) != 0)
                return false;
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

bool hasPromptSet(const std::string& root) {
    DIR* dir = opendir((root + "/UserData/Tovrel").c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) found = true;
    }
    closedir(dir);
    return found;
}

// Fills the root with the prompt set when it has none.
bool preparePrompts(const std::string& root) {
    if (hasPromptSet(root)) return true;
#ifdef TOVREL_MKPROMPTS_PATH
    say("making the prompt set under " + root + "/UserData/Tovrel ...");
    ChildProcess maker;
    if (!maker.start(TOVREL_MKPROMPTS_PATH, {"--root", root},
                     [](const std::string& line) { say("mkprompts: " + line); }))
        return false;
    int status = 0;
    return maker.waitForExit(120000, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    say("no prompt set under " + root + " and no mkprompts in this build");
    return false;
#endif
}

// The private folder of the embedded event manager's socket, removed on every way out of the
// installer (the manager removes its socket when it stops, so it must go first).
struct PrivateFolder {
    std::string path;
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        if (!path.empty()) rmdir(path.c_str());
    }
};

// A private folder for the embedded event manager's socket.
std::string makePrivateSocketPath(std::string* folder) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovrel-install-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return std::string();
    *folder = buffer.data();
    return *folder + "/evm.sock";
}

struct SetupLibrary {
    void* handle = nullptr;
    pfnINSTALL_INIT installInit = nullptr;
    pfnINSTALL_EXIT installExit = nullptr;
    pfnUNINSTALL_INIT uninstallInit = nullptr;
    pfnUNINSTALL_EXIT uninstallExit = nullptr;

    bool load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "tovrel-install: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        installInit = reinterpret_cast<pfnINSTALL_INIT>(dlsym(handle, "Install_Init"));
        installExit = reinterpret_cast<pfnINSTALL_EXIT>(dlsym(handle, "Install_Exit"));
        uninstallInit = reinterpret_cast<pfnUNINSTALL_INIT>(dlsym(handle, "Uninstall_Init"));
        uninstallExit = reinterpret_cast<pfnUNINSTALL_EXIT>(dlsym(handle, "Uninstall_Exit"));
        if (!installInit || !installExit || !uninstallInit || !uninstallExit) {
            std::fprintf(stderr, "tovrel-install: %s lacks a setup export\n", path.c_str());
            return false;
        }
        return true;
    }
    void unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

std::string seconds(DWORD ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%02lu s", static_cast<unsigned long>(ms / 1000),
                  static_cast<unsigned long>((ms % 1000) / 10));
    return text;
}

int summarise(const BusObserver::Flow& flow, bool observed) {
    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    printLine("summary:");
    if (!observed)
        printLine("  VR bus:   (not observed: the bus could not be watched)");
    else if (!flow.requestSeen)
        printLine("  VR bus:   no request was published");
    else if (!flow.answerSeen)
        printLine("  VR bus:   no answer from the interaction manager");
    else if (flow.result == 76247)
        printLine("  VR bus:   granted (result " + std::to_string(flow.result) + ")");
    else
        printLine("  VR bus:   refused (result " + std::to_string(flow.result) + ")");

    unsigned played = 0;
    for (size_t i = 0; i < plays.size(); ++i) {
        const platform::SoundPlay& p = plays[i];
        if (p.result) ++played;
        printLine("  prompt " + std::to_string(i + 1) + ": " + p.unitPath + "  " +
                  seconds(p.durationMs) + "  " +
                  (p.result ? "played (" + p.sink + ")" : std::string("NOT played")));
    }
    if (plays.empty()) printLine("  prompts:  none played");
    printLine(std::string("  release:  ") + (flow.releaseSeen ? "sent" : "not sent"));

    if (observed && flow.answerSeen && flow.result != 76247) return kExitRefused;
    if (observed && !flow.answerSeen) return kExitNoAnswer;
    if (played < 2) return kExitPlaybackFailed;
    if (observed && !flow.releaseSeen) return kExitNoRelease;
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    InstallerOptions options;
    if (!parseInstallerOptions(argc, argv, &options)) return kExitUsage;
    g_quiet = options.quiet;

    // The unit's file system.
    const std::string root = options.root.empty() ? std::string(TOVREL_DEFAULT_ROOT) : options.root;
    if (!makeDirectories(root + "/Windows") || !makeDirectories(root + "/UserData/Tovrel")) {
        std::fprintf(stderr, "tovrel-install: cannot prepare the unit root %s\n", root.c_str());
        return kExitUsage;
    }
    platform::setRoot(root);
    platform::setExecutablePath("\\Windows\\wceload.exe");
    if (!options.uninstall && !preparePrompts(root)) {
        std::fprintf(stderr, "tovrel-install: no prompt set under %s\n", root.c_str());
        return kExitUnavailable;
    }
    if (options.languageSet) platform::setLanguage(options.language);
    if (options.audio == platform::AudioSink::Capture && !makeDirectories(options.captureDirectory)) {
        std::fprintf(stderr, "tovrel-install: cannot make %s\n", options.captureDirectory.c_str());
        return kExitUsage;
    }
    if (!platform::setAudioSink(options.audio, options.captureDirectory)) {
        std::fprintf(stderr, "tovrel-install: that audio sink is not available in this build\n");
        return kExitUsage;
    }
    if (options.routeStatusSet) {
        platform::setRouteStatusForOperation(0, options.routeStatus);
        platform::setRouteStatusForOperation(1, options.routeStatus);
    }
    platform::setDebugSink(&onDebugText, nullptr);

    // The bus: a running evmd, or an embedded one on a private socket.
    PrivateFolder privateFolder;
    std::unique_ptr<platform::EmbeddedEventManager> embedded;
    std::string bus = options.bus;
    if (bus.empty()) {
        bus = makePrivateSocketPath(&privateFolder.path);
        embedded.reset(new platform::EmbeddedEventManager());
        embedded->setLogSink(&onDaemonLog, nullptr);
        if (bus.empty() || !embedded->start(bus)) {
            std::fprintf(stderr, "tovrel-install: cannot start the embedded event manager\n");
            return kExitUnavailable;
        }
        say("embedded event manager on " + bus);
    }
    platform::setBusSocketPath(bus);

    int status = kExitDone;
    {
        // The interaction-manager peer, as a process of its own.
        ChildProcess peer;
        if (options.peer && !options.uninstall) {
            std::vector<std::string> peerArguments = {"--bus", bus, "--once", "--result",
                                                      std::to_string(options.result)};
            if (!peer.start(TOVREL_IMSIM_PATH, peerArguments,
                            [](const std::string& line) { if (!g_quiet) printLine("[imsim] " + line); })) {
                std::fprintf(stderr, "tovrel-install: cannot start %s\n", TOVREL_IMSIM_PATH);
                return kExitUnavailable;
            }
            say("waiting for the interaction-manager peer to subscribe ...");
            if (!peer.waitForLine("imsim: ready", kPeerReadyTimeoutMs)) {
                std::fprintf(stderr, "tovrel-install: the peer did not become ready\n");
                return kExitUnavailable;
            }
        }

        BusObserver observer;
        const bool observed = !options.uninstall && observer.start();

        SetupLibrary library;
        const std::string libraryPath = options.library.empty() ? TOVREL_LIBRARY_PATH : options.library;
        say("loading " + libraryPath);
        if (!library.load(libraryPath)) return kExitUnavailable;

        const WCHAR* installDir = reinterpret_cast<const WCHAR*>(u"\\Program Files\\Tovrel");
        if (options.uninstall) {
            say("Uninstall_Init");
            const int init = library.uninstallInit(nullptr, installDir);
            say("Uninstall_Exit");
            const int exit = library.uninstallExit(nullptr);
            library.unload();
            printLine("summary:");
            printLine("  Uninstall_Init: " + std::to_string(init) + ", Uninstall_Exit: " +
                      std::to_string(exit));
            return init == 0 && exit == 0 ? kExitDone : kExitSoftware;
        }

        say("Install_Init");
        library.installInit(nullptr, TRUE, FALSE, installDir);
        say("Install_Exit (the library waits 2 s after subscribing, then asks for the VR bus)");
        library.installExit(nullptr, installDir, 0, 0, 0, 0, 0);
        library.unload();

        if (observed) {
            BusObserver::Flow flow = observer.flow();
            if (flow.answerSeen && flow.result == 76247) observer.waitForRelease(kReleaseGraceMs);
        }
        observer.stop();
        if (options.peer) {
            int peerStatus = 0;
            if (!peer.waitForExit(kReleaseGraceMs, &peerStatus)) peer.terminate();
        }
        status = summarise(observer.flow(), observed);
    }

    if (embedded) embedded->stop();
    platform::setDebugSink(nullptr, nullptr);
    return status;
}
