// The runtime start-up of libtovrel.so, as the unit's compiler start-up does it: at load the
// static initialisation list runs, then the library entry routine for process attach; at
// unload the entry routine for process detach, then the termination list. The loader's
// constructor and destructor hooks stand in for the platform's calls of the entry point.
#include "core/runtime/crt.h"
#include "platform/module.h"
#include "tovrel/tovrelcab.h"

// The handle of this library as the start-up knows it: the compiler's per-module marker.
extern "C" void* __dso_handle;

namespace {

HMODULE thisModule() { return static_cast<HMODULE>(&__dso_handle); }

__attribute__((constructor)) void tovrelLoad() {
    core::crt::initialise();
    DllMain(thisModule(), DLL_PROCESS_ATTACH, 0);
}

__attribute__((destructor)) void tovrelUnload() {
    DllMain(thisModule(), DLL_PROCESS_DETACH, 0);
    core::crt::terminate();
}

}  // namespace
