// insncount: runs a hot path N times inside one function, so that valgrind --tool=callgrind
// with --toggle-collect on that function counts its instructions alone. An empty loop of the
// same shape gives the loop's own share, which the report subtracts.
//
//   valgrind --tool=callgrind --toggle-collect='*disabledLogCalls*' insncount disabled 1000000
//   valgrind --tool=callgrind --toggle-collect='*emptyLoop*' insncount empty 1000000
//
// It also prints how many allocations the calls made (the platform's allocation counters).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/runtime/crt.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/host.h"

namespace {

volatile int g_sink;

// The messaging layer's call trace on "SOA", whose trace level is off: what every such site costs.
__attribute__((noinline)) void disabledLogCalls(int n) {
    for (int i = 0; i < n; ++i) {
        CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"), i);
        g_sink = i;
    }
}

__attribute__((noinline)) void emptyLoop(int n) {
    for (int i = 0; i < n; ++i) g_sink = i;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "disabled") != 0 && strcmp(argv[1], "empty") != 0)) {
        fprintf(stderr, "usage: insncount disabled|empty N\n");
        return 64;
    }
    const int n = atoi(argv[2]);
    core::crt::initialise();
    core::log::soaLogger();  // created and registered before the count starts
    const unsigned long before = platform::allocationCount(platform::AllocKind::Any);
    if (strcmp(argv[1], "disabled") == 0)
        disabledLogCalls(n);
    else
        emptyLoop(n);
    const unsigned long allocations = platform::allocationCount(platform::AllocKind::Any) - before;
    printf("%s: %d calls, %lu allocations\n", argv[1], n, allocations);
    core::crt::terminate();
    return 0;
}
