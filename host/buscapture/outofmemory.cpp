// The end when memory runs out (see outofmemory.h): the line is formed in a buffer of its own and
// written straight to the descriptor, so that nothing on the way allocates.
#include "buscapture/outofmemory.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

namespace buscapture {

namespace {

const char* g_programName = "";

}  // namespace

void endOutOfMemory() {
    char line[128];
    const int length = snprintf(line, sizeof line, "%s: %s\n", g_programName, strerror(ENOMEM));
    fflush(stdout);
    if (length > 0) {
        const size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                                      : sizeof line - 1;
        if (write(STDERR_FILENO, line, size) < 0) {
            // Nothing more can be said.
        }
    }
    _exit(cli::kExitSoftware);
}

void endWhenMemoryRunsOut(const cli::Program& program) {
    g_programName = program.name;
    std::set_new_handler(&endOutOfMemory);
}

}  // namespace buscapture
