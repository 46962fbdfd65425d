// The check of standard output at a program's end (see standardoutput.h).
#include "common/standardoutput.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

const char* g_programName = nullptr;
std::atomic<int> g_failure{0};

// Reports the errno of a failed flush first, else the error noted by noteOutputFailure, else EIO
// when the stream has only its error flag set.
void checkAtExit() {
    int error = 0;
    if (std::fflush(stdout) != 0) error = errno;
    if (error == 0 && std::ferror(stdout)) {
        error = g_failure.load();
        if (error == 0) error = EIO;
    }
    if (error == 0) error = g_failure.load();
    if (error == 0 || error == EPIPE) return;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", g_programName,
                 std::strerror(error));
    std::fflush(stderr);
    // Sets the exit status from inside an atexit handler, where calling exit again is undefined.
    _exit(kExitIoError);
}

}  // namespace

void watchStandardOutput(const Program& program) {
    if (g_programName) return;
    g_programName = program.name;
    std::atexit(&checkAtExit);
}

void noteOutputFailure(int error) {
    int none = 0;
    // Succeeds only while g_failure is 0, so the first error is kept.
    g_failure.compare_exchange_strong(none, error);
}

}  // namespace cli
