// The library's runtime start-up: the static initialisation list run at load (string manager,
// split marker, process-wide state) and the termination list run in reverse order of its entries
// at unload, before the string manager goes, last.
#include "core/runtime/crt.h"

#include "core/container/map.h"
#include "core/string/cstringex.h"
#include "core/util/log.h"

namespace core {
namespace crt {

namespace {

const int kMaxTerminationFunctions = 32;
TerminationFunction g_terminationList[kMaxTerminationFunctions];
int g_terminationCount = 0;
bool g_initialised = false;

}  // namespace

void initialise() {
    if (g_initialised) return;
    g_initialised = true;
    core::detail::constructStringMgr();
    core::log::detail::createSplitMarker();
    core::detail::resetMapLevelGenerator();
    core::log::detail::resetLogFlushCounters();
}

void terminate() {
    if (!g_initialised) return;
    // An entry may add entries of its own (a logger first used by another's destruction); they
    // run too, before the string manager goes.
    while (g_terminationCount > 0) {
        TerminationFunction function = g_terminationList[--g_terminationCount];
        g_terminationList[g_terminationCount] = 0;
        if (function != 0) function();
    }
    core::log::detail::releaseSplitMarker();
    core::detail::destroyStringMgr();
    g_initialised = false;
}

bool initialised() { return g_initialised; }

bool atTermination(TerminationFunction function) {
    if (function == 0 || g_terminationCount >= kMaxTerminationFunctions) return false;
    g_terminationList[g_terminationCount++] = function;
    return true;
}

}  // namespace crt
}  // namespace core
