// The library's runtime start-up: the static initialisation list run at load (string manager,
// split marker, process-wide state) and the termination list run in reverse order of its entries
// at unload, before the string manager goes, last.
#include "core/runtime/crt.h"

#include "core/container/map.h"
#include "core/string/cstringex.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"

#include "platform/debug.h"

namespace core {
namespace crt {

namespace {

const int kMaxTerminationFunctions = 32;
TerminationFunction g_terminationList[kMaxTerminationFunctions];
int g_terminationCount = 0;
bool g_initialised = false;
bool g_terminated = false;         // terminate has run (and initialise not again since)
bool g_reportedNoRuntime = false;  // said once while the runtime is down

}  // namespace

void initialise() {
    if (g_initialised) return;
    g_initialised = true;
    g_terminated = false;
    g_reportedNoRuntime = false;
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
    g_terminated = true;
}

bool initialised() { return g_initialised; }

bool atTermination(TerminationFunction function) {
    if (function == 0 || g_terminationCount >= kMaxTerminationFunctions) return false;
    g_terminationList[g_terminationCount++] = function;
    return true;
}

namespace detail {

void reportNoRuntime() {
    if (g_initialised || g_reportedNoRuntime) return;
    g_reportedNoRuntime = true;
    if (g_terminated) {
        NKDbgPrintfW(
            CORE_WTEXT("core::crt: the framework is used after core::crt::terminate(): "
                       "its objects must be gone before the runtime ends\r\n"));
    } else {
        NKDbgPrintfW(
            CORE_WTEXT("core::crt: the framework is used before its runtime started: "
                       "call core::crt::initialise() first (or hold a "
                       "core::crt::Runtime)\r\n"));
    }
}

}  // namespace detail

}  // namespace crt
}  // namespace core
