// The installer's run state and its stop handlers (see runstate.h).
#include "runstate.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "busconnection.h"
#include "common/stopsignals.h"
#include "console.h"
#include "interruption.h"
#include "platform/host.h"

namespace runstate {

namespace {

FlowProgress g_progress;
TimelineRecorder g_timeline;

// What the stop-signal thread acts on; set by the main thread as the run makes them.
std::mutex g_runMutex;
hostutil::ChildProcess* g_children[2] = {nullptr, nullptr};  // the prompt maker, the peer
std::string g_busPath;
std::vector<int> g_spared;  // the connections the cut leaves alone
PrivateFolder* g_privateFolder = nullptr;

void setChild(Child slot, hostutil::ChildProcess* child) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_children[static_cast<int>(slot)] = child;
}

}  // namespace

FlowProgress& progress() { return g_progress; }
TimelineRecorder& timeline() { return g_timeline; }

bool interrupted() { return hostutil::stopRequested(); }

ChildWatch::~ChildWatch() { setChild(m_slot, nullptr); }

void ChildWatch::watch(hostutil::ChildProcess* child) { setChild(m_slot, child); }

BusWatch::~BusWatch() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_busPath.clear();
    g_privateFolder = nullptr;
}

void BusWatch::watchFolder(PrivateFolder* folder) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_privateFolder = folder;
}

void BusWatch::watchBus(const std::string& socketPath) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_busPath = socketPath;
}

std::string busPath() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    return g_busPath;
}

SparedConnections::SparedConnections(const std::vector<int>& connections) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_spared = connections;
}

void SparedConnections::release() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_spared.clear();
}

void onFirstStop(int signal) {
    g_timeline.interrupted(signal);
    g_progress.interrupted(interruption::signalName(signal));
    console::error("interrupted by " + interruption::signalName(signal) +
                   ": ending the flow (again to end at once)");
    std::lock_guard<std::mutex> lock(g_runMutex);
    for (hostutil::ChildProcess* child : g_children)
        if (child) child->signal(SIGTERM);
    if (!g_busPath.empty()) cutConnectionsTo(g_busPath, g_spared);
    // The library's pauses (after each failed read, while a null or capture sink plays) then take
    // no time.
    platform::endPauses();
    console::refreshStatusLine();
}

void onSecondStop(int signal) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    for (hostutil::ChildProcess* child : g_children)
        if (child) child->signal(SIGKILL);
    if (g_privateFolder) g_privateFolder->remove();
    _exit(hostutil::signalExitStatus(signal));
}

hostutil::ChildOptions childOptions(
    const std::function<void(const std::string& line, bool fromError)>& onLine) {
    hostutil::ChildOptions options(hostutil::ChildStream::capture);
    options.onLine = onLine;
    options.ownGroup = true;
    options.endWithParent = true;
    return options;
}

}  // namespace runstate
