// The library's runtime start-up: the static initialisation list run at load and the
// termination list run, in reverse order of its entries, at unload.
#include "core/runtime/crt.h"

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
    g_terminationCount = 0;
    g_initialised = true;
}

void terminate() {
    if (!g_initialised) return;
    while (g_terminationCount > 0) {
        TerminationFunction function = g_terminationList[--g_terminationCount];
        g_terminationList[g_terminationCount] = 0;
        if (function != 0) function();
    }
    g_initialised = false;
}

bool initialised() { return g_initialised; }

bool atTermination(TerminationFunction function) {
    if (g_terminationCount >= kMaxTerminationFunctions) return false;
    g_terminationList[g_terminationCount++] = function;
    return true;
}

}  // namespace crt
}  // namespace core
