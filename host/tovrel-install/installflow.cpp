// The install and uninstall runs (see installflow.h). The install flow runs in steps, each of
// which either succeeds or says why it could not and gives the exit status; the summary comes
// only once the library has had its turn.
#include "installflow.h"

#include <cstring>
#include <vector>

#include "busconnection.h"
#include "busobserver.h"
#include "common/childprocess.h"
#include "common/cli.h"
#include "common/roottrust.h"
#include "common/stopsignals.h"
#include "console.h"
#include "daemonlog.h"
#include "embeddedbus.h"
#include "flowrecorder.h"
#include "libraryrecords.h"
#include "platform/host_evm.h"
#include "platform/locale.h"
#include "privatefolder.h"
#include "programfiles.h"
#include "runstate.h"
#include "setuplibrary.h"
#include "summary.h"
#include "tovrel/notifyuserbounds.h"

namespace {

const int kPeerReadyTimeoutMs = 10000;
// The library posts its release without waiting for the event manager, and the installer's
// watching queue has a connection of its own: after a release the library logged as sent, the
// installer waits this long at most for it to arrive there. Nothing is waited for otherwise.
const int kReleaseArrivalBoundMs = 2000;
// imsim --once ends by itself after the release it saw, and imsim --scenario once its scenario
// is done.
const int kPeerEndBoundMs = 2000;

void onBusLost(DWORD lastError) {
    runstate::timeline().busLost(lastError, runstate::busPath());
    if (runstate::interrupted()) return;
    console::error("lost the event manager at " + runstate::busPath() + " (" +
                   cli::lastErrorText(lastError) + "); the library gives up after " +
                   std::to_string(TovrelHelper::kMaxFailedReadsInARow) + " failed reads in a row");
}

void onBusMessage(const uint8_t* message, DWORD length, DWORD tick) {
    runstate::timeline().busMessage(message, length, tick);
}

// An event manager of the installer's own, on a socket in its private folder; *bus is its path.
int startEmbeddedBus(bool peer, PrivateFolder& privateFolder, EmbeddedBus& embedded,
                     runstate::BusWatch& watch, std::string* bus) {
    std::string error;
    const std::string base = roottrust::temporaryFolder("the private folder", &error);
    if (!error.empty()) console::error(error);
    for (const std::string& stale : removeStaleFolders(base))
        console::say("removed " + stale + ", left by a run that is gone");
    if (!privateFolder.make(base, &error)) {
        console::error(error);
        return cli::kExitCantCreate;
    }
    watch.watchFolder(&privateFolder);
    *bus = privateFolder.socketPath();
    switch (embedded.start(*bus, &onDaemonLog, &error)) {
    case EmbeddedBus::StartResult::started: break;
    case EmbeddedBus::StartResult::cannotOpen: console::error(error); return cli::kExitUnavailable;
    case EmbeddedBus::StartResult::noThread: console::error(error); return cli::kExitSoftware;
    }
    console::say("embedded event manager on " + *bus);
    if (!peer)
        console::error(
            "warning: --no-peer on the embedded event manager: nothing answers "
            "the request, the wait ends by its bound");
    return kExitDone;
}

// The installer's own read queue on the bus, subscribed before the peer starts and before the
// library asks, so that it sees all.
int startObserver(BusObserver& observer, const std::string& bus) {
    switch (observer.start(&onBusLost, &onBusMessage)) {
    case BusObserver::StartResult::started: break;
    case BusObserver::StartResult::unreachable:
        console::error("the event manager at " + bus + " does not take a subscription (" +
                       cli::lastErrorText(observer.error()) + ")");
        return cli::kExitUnavailable;
    case BusObserver::StartResult::noThread:
        console::error(std::string("cannot start the thread that watches the bus: ") +
                       std::strerror(static_cast<int>(observer.error())));
        return cli::kExitSoftware;
    }
    return kExitDone;
}

// The interaction-manager peer, as a process of its own, once it has subscribed (or the run was
// interrupted while it did).
int startPeer(hostutil::ChildProcess& peer, runstate::ChildWatch& watch, const std::string& bus,
              const InstallerOptions& options) {
    const std::vector<std::string> peerArguments =
        options.scenario.empty()
            ? std::vector<std::string>{"--bus", bus, "--once", "--result",
                                       std::to_string(options.result)}
            : std::vector<std::string>{"--bus", bus, "--scenario", options.scenario};
    std::string error;
    const std::string imsim = programfiles::program("imsim", &error);
    if (imsim.empty()) {
        console::error(error);
        return cli::kExitUnavailable;
    }
    if (!peer.start(imsim, peerArguments, runstate::childOptions([](const std::string& line, bool) {
                        if (!console::quiet()) console::line(console::fromProgram("imsim", line));
                    }))) {
        console::error(peer.error());
        return peer.failure() == hostutil::ChildProcess::Failure::noThread ? cli::kExitSoftware
                                                                           : cli::kExitUnavailable;
    }
    watch.watch(&peer);
    console::say("waiting for the interaction-manager peer to subscribe ...");
    if (!peer.waitForLine("imsim: ready", kPeerReadyTimeoutMs) && !runstate::interrupted()) {
        console::error("the peer " + imsim + " did not become ready within " +
                       std::to_string(kPeerReadyTimeoutMs / 1000) + " s");
        return cli::kExitUnavailable;
    }
    return kExitDone;
}

// The library's turn: loaded, Install_Init and Install_Exit, unloaded; the status line shows
// what it waits for meanwhile.
int runLibrary(const std::string& libraryPath) {
    SetupLibrary library;
    console::say("loading " + libraryPath);
    if (!library.load(libraryPath)) return cli::kExitUnavailable;
    console::startStatusLine([] { return runstate::progress().statusText(); });
    console::say("Install_Init");
    library.installInit(nullptr, TRUE, FALSE, installFolder());
    console::say(
        "Install_Exit (the library waits 2 s after subscribing, then asks for "
        "the VR bus)");
    library.installExit(nullptr, installFolder(), 0, 0, 0, 0, 0);
    endLibraryRecords();
    library.unload();
    console::stopStatusLine();
    return kExitDone;
}

// Once the library has returned: the last of its release taken in (also one sent after a stop
// signal: the watch's own connection is spared by the cut), the watch ended, the peer ended
// (only a peer that saw its release ends by itself, and one that runs a scenario when its
// scenario is done; any other is stopped at once).
void endWatch(BusObserver& observer, runstate::SparedConnections& spared,
              hostutil::ChildProcess& peer, bool withPeer, bool scenario) {
    if (runstate::progress().releaseSent()) observer.waitForRelease(kReleaseArrivalBoundMs);
    spared.release();
    observer.stop();
    if (!withPeer) return;
    const bool mayEnd = observer.flow().releaseSeen || scenario;
    if (runstate::interrupted() || !mayEnd || !peer.waitForEnd(kPeerEndBoundMs)) peer.terminate();
}

// The flow on the bus at bus, from the installer's watch of it to the library's return; what
// happened goes into *outcome.
int runFlow(const InstallerOptions& options, const std::string& libraryPath, const std::string& bus,
            FlowOutcome* outcome) {
    BusObserver observer;
    const int observing = startObserver(observer, bus);
    if (observing != kExitDone) return observing;
    outcome->observed = true;
    runstate::SparedConnections spared(observer.ownConnections());

    hostutil::ChildProcess peer;
    runstate::ChildWatch peerWatch(runstate::Child::peer);
    if (options.peer && !runstate::interrupted()) {
        const int started = startPeer(peer, peerWatch, bus, options);
        if (started != kExitDone) return started;
    }
    if (!runstate::interrupted()) {
        const int ran = runLibrary(libraryPath);
        if (ran != kExitDone) return ran;
    }
    outcome->language = GetUserDefaultLCID();

    endWatch(observer, spared, peer, options.peer, !options.scenario.empty());
    outcome->bus = observer.flow();
    // The watcher may be stopped before its read has seen the event manager go (the library's
    // calls fail at once on a bus that is gone): one that no longer answers now was lost all
    // the same.
    std::string reason;
    if (!outcome->bus.lost && !runstate::interrupted() && !eventManagerAnswers(bus, &reason)) {
        outcome->bus.lost = true;
        outcome->bus.lostError = ERROR_NOT_CONNECTED;
    }
    outcome->interruptedBy = hostutil::stopSignal();
    outcome->stop = runstate::progress().stop();
    outcome->releaseLogged = runstate::progress().releaseSent();
    outcome->languageSet = options.languageSet;
    return kExitDone;
}

// The capture of --write, made and subscribed.
int startRecording(FlowRecorder& recorder, const InstallerOptions& options,
                   const std::string& bus) {
    std::string error;
    const FlowRecorder::StartResult started =
        recorder.start(options.writePath, options.force, bus, &error);
    if (started == FlowRecorder::StartResult::started) return kExitDone;
    console::error(error);
    switch (started) {
    case FlowRecorder::StartResult::cannotCreate: return cli::kExitCantCreate;
    case FlowRecorder::StartResult::cannotWrite: return cli::kExitIoError;
    case FlowRecorder::StartResult::unreachable: return cli::kExitUnavailable;
    default: return cli::kExitSoftware;
    }
}

// Once the flow is over: the last of its messages written and the file closed. False when a
// write failed (said).
bool endRecording(FlowRecorder& recorder, const std::string& path) {
    const std::string failure = recorder.stop();
    if (!failure.empty()) {
        console::error(failure + "; the capture holds the " + std::to_string(recorder.recorded()) +
                       " messages before");
        return false;
    }
    const unsigned long long count = recorder.recorded();
    console::say("recorded " + std::to_string(count) + (count == 1 ? " message" : " messages") +
                 " of the bus to " + path);
    return true;
}

}  // namespace

int install(const InstallerOptions& options, const std::string& libraryPath) {
    // The bus: a running evmd, or an embedded one on a private socket. On the way out the stop
    // handlers forget them first, then the embedded event manager stops and the folder goes.
    PrivateFolder privateFolder;
    EmbeddedBus embedded;
    runstate::BusWatch watch;
    std::string bus = options.bus;
    if (bus.empty()) {
        const int started = startEmbeddedBus(options.peer, privateFolder, embedded, watch, &bus);
        if (started != kExitDone) return started;
    }
    platform::setBusSocketPath(bus);
    watch.watchBus(bus);

    // The recording of the bus begins before anything of the flow is on it.
    FlowRecorder recorder;
    if (!options.writePath.empty()) {
        const int recording = startRecording(recorder, options, bus);
        if (recording != kExitDone) return recording;
    }

    FlowOutcome outcome;
    outcome.busPath = bus;
    const int flowed = runFlow(options, libraryPath, bus, &outcome);
    if (flowed != kExitDone) return flowed;
    const bool recorded = options.writePath.empty() || endRecording(recorder, options.writePath);
    const int status = summarise(outcome);
    return status == kExitDone && !recorded ? cli::kExitIoError : status;
}

int uninstall(const std::string& libraryPath) {
    SetupLibrary library;
    console::say("loading " + libraryPath);
    if (!library.load(libraryPath)) return cli::kExitUnavailable;
    console::say("Uninstall_Init");
    const int init = library.uninstallInit(nullptr, installFolder());
    console::say("Uninstall_Exit");
    const int exit = library.uninstallExit(nullptr);
    endLibraryRecords();
    library.unload();
    console::line("summary:");
    console::line("  Uninstall_Init: " + std::to_string(init) +
                  ", Uninstall_Exit: " + std::to_string(exit));
    if (runstate::interrupted()) return hostutil::signalExitStatus(hostutil::stopSignal());
    if (init != 0 || exit != 0) return cli::kExitSoftware;
    return kExitDone;
}
