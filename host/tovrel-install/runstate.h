// What a stop signal acts on while the installer runs, kept where the thread that takes the
// signal finds it: the flow's progress, the children (the prompt maker, the peer), the bus whose
// connections are cut and the private folder. The main thread makes each known as the run makes
// it and forgets it before the thing goes. Also the options every child of the installer runs
// with.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/childprocess.h"
#include "flowprogress.h"
#include "privatefolder.h"
#include "timelinerecorder.h"

namespace runstate {

// What the library's flow is doing, fed from its records.
FlowProgress& progress();
// What --timeline and --trace draw, fed from where the installer watches the run.
TimelineRecorder& timeline();

// Whether a stop signal has ended the flow.
bool interrupted();

enum class Child { promptMaker, peer };
// Makes a child known to the stop handlers from watch() until the object goes. Declared after
// the child object, so that it goes first.
class ChildWatch {
public:
    explicit ChildWatch(Child slot) : m_slot(slot) {}
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;
    void watch(hostutil::ChildProcess* child);

private:
    Child m_slot;
};

// Makes the run's private folder and bus socket known to the stop handlers until the object
// goes. Declared after the folder and the bus, so that it goes first.
class BusWatch {
public:
    BusWatch() = default;
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;
    void watchFolder(PrivateFolder* folder);
    void watchBus(const std::string& socketPath);
};
// The bus socket of the run; empty before it has one and after it.
std::string busPath();

// Spares the installer's own watch of the bus (its connections) from the cut that a stop signal
// makes, from construction until release() or the object goes, so that the summary can say what
// reached the bus while the library wound down. Declared after the watch, so that it goes first.
class SparedConnections {
public:
    explicit SparedConnections(const std::vector<int>& connections);
    ~SparedConnections() { release(); }
    SparedConnections(const SparedConnections&) = delete;
    SparedConnections& operator=(const SparedConnections&) = delete;
    // Before the watch closes its connections (their numbers may then be reused).
    void release();
};

// The first SIGINT or SIGTERM: the flow is ended as on a lost bus, so that the library closes
// its queues and returns; the main thread then prints the summary and cleans up.
void onFirstStop(int signal);
// A second one: the children are killed and the private folder removed at once.
[[noreturn]] void onSecondStop(int signal);

// The installer's children: standard output read line by line into onLine, standard error its
// own; a process group of their own (a Ctrl-C on the terminal reaches the installer, which
// stops them itself), and SIGTERM should the installer die first.
hostutil::ChildOptions childOptions(
    const std::function<void(const std::string& line, bool fromError)>& onLine);

}  // namespace runstate
