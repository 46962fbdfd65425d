// tovrel-install: stands in for the unit's cabinet installer. It sets the platform up (the unit's
// file system root, the language, the audio sink, the wave-route answer, the bus), loads
// libtovrel.so with dlopen (which runs the library's entry routine), calls Install_Init and
// Install_Exit (or Uninstall_Init and Uninstall_Exit), unloads the library and prints a summary.
// Without --bus it runs the whole flow on its own: an event manager on a thread of this process
// on a private socket, and the interaction-manager peer imsim as a child process.
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "busconnection.h"
#include "busobserver.h"
#include "common/childprocess.h"
#include "common/roottrust.h"
#include "common/safefile.h"
#include "common/hosttext.h"
#include "console.h"
#include "embeddedbus.h"
#include "flowprogress.h"
#include "interruption.h"
#include "options.h"
#include "platform/evmdaemon.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_evm.h"
#include "platform/locale.h"
#include "platform/setup.h"
#include "privatefolder.h"
#include "summary.h"
#include "tovrel/notifyuserbounds.h"

namespace {

const int kPeerReadyTimeoutMs = 10000;
const int kPromptMakerTimeoutMs = 120000;
// The library posts its release without waiting for the event manager, and the installer's
// watching queue has a connection of its own: after a release the library logged as sent, the
// installer waits this long at most for it to arrive there. Nothing is waited for otherwise.
const int kReleaseArrivalBoundMs = 2000;
// imsim --once ends by itself after the release it saw, and imsim --scenario once its scenario
// is done.
const int kPeerEndBoundMs = 2000;

FlowProgress g_progress;

// What the stop-signal thread acts on; set by the main thread as the run makes them.
std::mutex g_runMutex;
hostutil::ChildProcess* g_children[2] = {nullptr, nullptr};  // the prompt maker, the peer
std::string g_busPath;
PrivateFolder* g_privateFolder = nullptr;

void watchChild(int slot, hostutil::ChildProcess* child) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_children[slot] = child;
}

// The first SIGINT or SIGTERM: the flow is ended as on a lost bus, so that the library closes its
// queues and returns; the main thread then prints the summary and cleans up.
void onStopSignal(int signal) {
    g_progress.interrupted(interruption::signalName(signal));
    console::error("interrupted by " + interruption::signalName(signal) +
                   ": ending the flow (again to end at once)");
    std::lock_guard<std::mutex> lock(g_runMutex);
    for (hostutil::ChildProcess* child : g_children)
        if (child) child->signal(SIGTERM);
    if (!g_busPath.empty()) cutConnectionsTo(g_busPath);
    // The library's pauses (after each failed read, while a null or capture sink plays) then take
    // no time.
    platform::useVirtualClock(true);
    console::refreshStatusLine();
}

// A second one: the children are killed and the private folder removed at once.
void onSecondStopSignal(int signal) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    for (hostutil::ChildProcess* child : g_children)
        if (child) child->signal(SIGKILL);
    if (g_privateFolder) g_privateFolder->remove();
    _exit(kExitInterrupted + signal);
}

bool interrupted() { return interruption::signalNumber() != 0; }

// The installer's children: standard output read line by line into onLine, standard error its
// own; a process group of their own (a Ctrl-C on the terminal reaches the installer, which stops
// them itself), and SIGTERM should the installer die first.
hostutil::ChildOptions childOptions(
    const std::function<void(const std::string& line, bool fromError)>& onLine) {
    hostutil::ChildOptions options(hostutil::ChildStream::capture);
    options.onLine = onLine;
    options.ownGroup = true;
    options.endWithParent = true;
    return options;
}

// The library's debugger output, one record per line as it comes.
void onDebugText(void*, platform::DebugChannel, const WCHAR* text) {
    const std::string record = hostutil::toUtf8(text);
    size_t start = 0;
    while (start <= record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        std::string line = record.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            // Noted first, so that the status line under the record already shows its effect.
            const std::string step = g_progress.note(line);
            if (!console::quiet()) console::line(line);
            if (!step.empty()) console::say(step);
        }
        start = end + 1;
    }
}

void onDaemonLog(void*, const char* line) {
    if (!console::quiet()) console::line(std::string("evmd: ") + line);
}

void onBusLost(DWORD lastError) {
    if (interrupted()) return;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        path = g_busPath;
    }
    console::error("lost the event manager at " + path + " (" + cli::lastErrorText(lastError) +
                   "); the library gives up after " +
                   std::to_string(TovrelHelper::kMaxFailedReadsInARow) + " failed reads in a row");
}

// Makes each missing folder of path; false with the failing folder and the reason in *error.
bool makeDirectories(const std::string& path, std::string* error) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !partial.empty()) {
            struct stat st;
            if (stat(partial.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    *error = "cannot make " + path + ": " + partial + ": " + std::strerror(ENOTDIR);
                    return false;
                }
            } else if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                *error = "cannot make " + partial + ": " + std::strerror(errno);
                return false;
            }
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

// Fills the root with the prompt set when it has none; *error says why it could not.
int preparePrompts(const std::string& root, bool trustRoot, std::string* error) {
    if (hasPromptSet(root)) return kExitDone;
#ifdef TOVREL_MKPROMPTS_PATH
    console::say("making the prompt set under " + root + "/UserData/Tovrel ...");
    hostutil::ChildProcess maker;
    if (!maker.start(TOVREL_MKPROMPTS_PATH,
                     trustRoot ? std::vector<std::string>{"--root", root, "--trust-root"}
                               : std::vector<std::string>{"--root", root},
                     childOptions([](const std::string& line, bool) {
                         console::say("mkprompts: " + line);
                     }))) {
        *error = maker.error();
        return maker.failure() == hostutil::ChildProcess::Failure::noThread ? kExitSoftware
                                                                            : kExitNoInput;
    }
    watchChild(0, &maker);
    const bool ended = maker.waitForEnd(kPromptMakerTimeoutMs);
    watchChild(0, nullptr);
    if (!ended) {
        // It is stopped (SIGTERM, then SIGKILL) as the object goes.
        *error = "mkprompts did not finish within " + std::to_string(kPromptMakerTimeoutMs / 1000) +
                 " s; no prompt set under " + root + "/UserData/Tovrel";
        return kExitNoInput;
    }
    const int code = maker.waitForExit(0);
    if (code == 0) return kExitDone;
    *error = "no prompt set under " + root + "/UserData/Tovrel: mkprompts ended with " +
             (maker.exitSignal() == 0 ? "status " + std::to_string(code)
                                      : "signal " + std::to_string(maker.exitSignal()));
    return kExitNoInput;
#else
    *error = "no prompt set under " + root + "/UserData/Tovrel and no mkprompts in this build";
    return kExitNoInput;
#endif
}

struct SetupLibrary {
    void* handle = nullptr;
    pfnINSTALL_INIT installInit = nullptr;
    pfnINSTALL_EXIT installExit = nullptr;
    pfnUNINSTALL_INIT uninstallInit = nullptr;
    pfnUNINSTALL_EXIT uninstallExit = nullptr;

    ~SetupLibrary() { unload(); }
    bool load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror names the path and gives the reason in the C library's words.
            console::error(std::string("cannot load ") + dlerror());
            return false;
        }
        installInit = reinterpret_cast<pfnINSTALL_INIT>(dlsym(handle, "Install_Init"));
        installExit = reinterpret_cast<pfnINSTALL_EXIT>(dlsym(handle, "Install_Exit"));
        uninstallInit = reinterpret_cast<pfnUNINSTALL_INIT>(dlsym(handle, "Uninstall_Init"));
        uninstallExit = reinterpret_cast<pfnUNINSTALL_EXIT>(dlsym(handle, "Uninstall_Exit"));
        if (!installInit || !installExit || !uninstallInit || !uninstallExit) {
            console::error(path + " lacks a setup export (Install_Init, Install_Exit, "
                           "Uninstall_Init, Uninstall_Exit)");
            return false;
        }
        return true;
    }
    void unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

const WCHAR* installFolder() {
    return reinterpret_cast<const WCHAR*>(u"\\Program Files\\Tovrel");
}

int uninstall(const std::string& libraryPath) {
    SetupLibrary library;
    console::say("loading " + libraryPath);
    if (!library.load(libraryPath)) return kExitUnavailable;
    console::say("Uninstall_Init");
    const int init = library.uninstallInit(nullptr, installFolder());
    console::say("Uninstall_Exit");
    const int exit = library.uninstallExit(nullptr);
    library.unload();
    console::line("summary:");
    console::line("  Uninstall_Init: " + std::to_string(init) + ", Uninstall_Exit: " +
                  std::to_string(exit));
    if (interrupted()) return kExitInterrupted + interruption::signalNumber();
    return init == 0 && exit == 0 ? kExitDone : kExitSoftware;
}

int install(const InstallerOptions& options, const std::string& libraryPath) {
    // The bus: a running evmd, or an embedded one on a private socket.
    PrivateFolder privateFolder;
    EmbeddedBus embedded;
    std::string bus = options.bus;
    if (bus.empty()) {
        for (const std::string& stale : removeStaleFolders(temporaryBase()))
            console::say("removed " + stale + ", left by a run that is gone");
        std::string error;
        if (!privateFolder.make(&error)) {
            console::error(error);
            return kExitCantCreate;
        }
        {
            std::lock_guard<std::mutex> lock(g_runMutex);
            g_privateFolder = &privateFolder;
        }
        bus = privateFolder.socketPath();
        switch (embedded.start(bus, &onDaemonLog, &error)) {
        case EmbeddedBus::StartResult::started: break;
        case EmbeddedBus::StartResult::cannotOpen: console::error(error); return kExitUnavailable;
        case EmbeddedBus::StartResult::noThread: console::error(error); return kExitSoftware;
        }
        console::say("embedded event manager on " + bus);
        if (!options.peer)
            console::error("warning: --no-peer on the embedded event manager: nothing answers "
                           "the request, the wait ends by its bound");
    }
    platform::setBusSocketPath(bus);
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        g_busPath = bus;
    }

    FlowOutcome outcome;
    outcome.busPath = bus;
    int status = kExitDone;
    {
        // Subscribed before the peer starts and before the library asks, so that it sees all.
        BusObserver observer;
        switch (observer.start(&onBusLost)) {
        case BusObserver::StartResult::started: break;
        case BusObserver::StartResult::unreachable:
            console::error("the event manager at " + bus + " does not take a subscription (" +
                           cli::lastErrorText(observer.error()) + ")");
            return kExitUnavailable;
        case BusObserver::StartResult::noThread:
            console::error(std::string("cannot start the thread that watches the bus: ") +
                           std::strerror(static_cast<int>(observer.error())));
            return kExitSoftware;
        }
        outcome.observed = true;

        // The interaction-manager peer, as a process of its own.
        hostutil::ChildProcess peer;
        if (options.peer && !interrupted()) {
            const std::vector<std::string> peerArguments =
                options.scenario.empty()
                    ? std::vector<std::string>{"--bus", bus, "--once", "--result",
                                               std::to_string(options.result)}
                    : std::vector<std::string>{"--bus", bus, "--scenario", options.scenario};
            if (!peer.start(TOVREL_IMSIM_PATH, peerArguments,
                            childOptions([](const std::string& line, bool) {
                                if (!console::quiet()) console::line("[imsim] " + line);
                            }))) {
                console::error(peer.error());
                return peer.failure() == hostutil::ChildProcess::Failure::noThread
                           ? kExitSoftware
                           : kExitUnavailable;
            }
            watchChild(1, &peer);
            console::say("waiting for the interaction-manager peer to subscribe ...");
            if (!peer.waitForLine("imsim: ready", kPeerReadyTimeoutMs) && !interrupted()) {
                console::error("the peer " + std::string(TOVREL_IMSIM_PATH) +
                               " did not become ready within " +
                               std::to_string(kPeerReadyTimeoutMs / 1000) + " s");
                watchChild(1, nullptr);
                return kExitUnavailable;
            }
        }

        SetupLibrary library;
        if (!interrupted()) {
            console::say("loading " + libraryPath);
            if (!library.load(libraryPath)) {
                watchChild(1, nullptr);
                return kExitUnavailable;
            }
            console::startStatusLine([] { return g_progress.statusText(); });
            console::say("Install_Init");
            library.installInit(nullptr, TRUE, FALSE, installFolder());
            console::say("Install_Exit (the library waits 2 s after subscribing, then asks for "
                         "the VR bus)");
            library.installExit(nullptr, installFolder(), 0, 0, 0, 0, 0);
            library.unload();
            console::stopStatusLine();
        }
        outcome.language = GetUserDefaultLCID();

        if (!interrupted() && g_progress.releaseSent()) observer.waitForRelease(kReleaseArrivalBoundMs);
        observer.stop();
        if (options.peer) {
            // Only a peer that saw its release ends by itself; any other is stopped at once. A
            // scenario's peer ends when its scenario is done, so it is given the time to.
            const bool mayEnd = observer.flow().releaseSeen || !options.scenario.empty();
            if (interrupted() || !mayEnd || !peer.waitForEnd(kPeerEndBoundMs)) peer.terminate();
            watchChild(1, nullptr);
        }
        outcome.bus = observer.flow();
        // The watcher may be stopped before its read has seen the event manager go (the
        // library's calls fail at once on a bus that is gone): one that no longer answers now
        // was lost all the same.
        std::string reason;
        if (!outcome.bus.lost && !interrupted() && !eventManagerAnswers(bus, &reason)) {
            outcome.bus.lost = true;
            outcome.bus.lostError = ERROR_NOT_CONNECTED;
        }
        outcome.interruptedBy = interruption::signalNumber();
        status = summarise(outcome);
    }
    {
        std::lock_guard<std::mutex> lock(g_runMutex);
        g_busPath.clear();
        g_privateFolder = nullptr;
    }
    embedded.stop();
    privateFolder.remove();
    return status;
}

int run(int argc, char** argv) {
    const InstallerOptions options = parseInstallerOptions(argc, argv);
    console::setQuiet(options.quiet);
    // A file size limit makes a write fail with EFBIG instead of ending the installer.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!interruption::start(&onStopSignal, &onSecondStopSignal, &error)) {
        console::error(error);
        return kExitSoftware;
    }

    // No flow against a bus that is not there.
    if (!options.bus.empty() && !eventManagerAnswers(options.bus, &error)) {
        console::error("the event manager is not running at " + options.bus + " (" + error + ")");
        return kExitUnavailable;
    }

    // The unit's file system.
    const std::string root = options.root.empty() ? std::string(TOVREL_DEFAULT_ROOT) : options.root;
    if (!makeDirectories(root, &error)) {
        console::error(error);
        return kExitCantCreate;
    }
    // Another user who can write in the root could plant links there that make this run write
    // where they point; such a root is used only when the caller says so.
    if (!options.trustRoot) {
        const std::string why = roottrust::whyNotTrusted(root);
        if (!why.empty()) {
            console::error("refusing the root " + root + ": " + why +
                           "; --trust-root uses it anyway");
            return kExitNoPermission;
        }
    }
    // The folders below the root are made without following a link.
    {
        safefile::Folder rootFolder, below;
        safefile::Failure failure;
        if (!safefile::openRoot(root, false, 0755, &rootFolder, &failure) ||
            !safefile::openBelow(rootFolder, "Windows", true, 0755, &below, &failure) ||
            !safefile::openBelow(rootFolder, "UserData/Tovrel", true, 0755, &below, &failure)) {
            console::error("cannot make " + safefile::describe(failure));
            return kExitCantCreate;
        }
    }
    if (options.promptLimitSet) platform::setPromptDurationLimitMs(options.promptLimitSeconds * 1000);
    platform::setRoot(root);
    platform::setExecutablePath("\\Windows\\wceload.exe");
    if (!options.uninstall) {
        const int prepared = preparePrompts(root, options.trustRoot, &error);
        if (interrupted()) return kExitInterrupted + interruption::signalNumber();
        if (prepared != kExitDone) {
            console::error(error);
            return prepared;
        }
    }
    if (options.languageSet) platform::setLanguage(options.language);
    if (options.audio == platform::AudioSink::Capture &&
        !makeDirectories(options.captureDirectory, &error)) {
        console::error(error);
        return kExitCantCreate;
    }
    if (!platform::setAudioSink(options.audio, options.captureDirectory)) {
        console::error("the ALSA sink is not available in this build (try --audio null)");
        return kExitUnavailable;
    }
    if (options.routeStatusSet) {
        platform::setRouteStatusForOperation(0, options.routeStatus);
        platform::setRouteStatusForOperation(1, options.routeStatus);
    }
    platform::setDebugSink(&onDebugText, nullptr);

    const std::string libraryPath =
        options.library.empty() ? std::string(TOVREL_LIBRARY_PATH) : options.library;
    const int status = options.uninstall ? uninstall(libraryPath) : install(options, libraryPath);
    platform::setDebugSink(nullptr, nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
