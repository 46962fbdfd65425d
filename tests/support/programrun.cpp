// Programs run to their end from a test (see programrun.h).
#include "support/programrun.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/childprocess.h"
#include "platform/host_evm.h"
#include "support/folders.h"
#include "support/monotonicclock.h"

namespace evmdtest {

namespace {

// Succeeds only when both files opened, the bytes were written and the mode was set. An empty
// source gives false as well, because inserting a stream buffer that yields no characters sets the
// failbit.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    // Closed before the test of out, so that a write error that shows only when the buffer is
    // flushed still counts.
    out.close();
    return out && chmod(to.c_str(), mode) == 0;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      int timeoutMs) {
    ProgramRun run;
    char outPath[] = "/tmp/evmdrun-out-XXXXXX";
    char errPath[] = "/tmp/evmdrun-err-XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    // The output goes to files and not through pipes, so a child that writes a lot cannot block on
    // a full pipe while this function waits for its exit.
    hostutil::ChildOptions options(hostutil::ChildStream::descriptor,
                                   hostutil::ChildStream::descriptor);
    options.outFd = outFd;
    options.errFd = errFd;
    options.environment = env;
    hostutil::ChildProcess child;
    if (child.start(args, options)) {
        run.exitCode = child.waitForExit(timeoutMs);
    } else {
        // As a shell says it: the reason on standard error, 127.
        run.exitCode = 127;
        const std::string line = child.error() + "\n";
        if (write(errFd, line.data(), line.size()) < 0) {}
    }
    close(outFd);
    close(errFd);
    run.out = fileText(outPath);
    run.err = fileText(errPath);
    unlink(outPath);
    unlink(errPath);
    return run;
}

long long startUpMs(const std::string& program) {
    const long long started = nowMs();
    // The run's result is dropped: a program that fails still gives a time, and one that hangs is
    // waited for 20 seconds.
    runProgram({program, "--version"}, {}, 20000);
    return nowMs() - started;
}

std::string programCopyIn(const std::string& folder, const std::string& program,
                          const std::string& name) {
    std::ifstream file(program, std::ios::binary);
    char start[2] = {0, 0};
    file.read(start, 2);
    if (start[0] == '#' && start[1] == '!') return program;
    Dl_info library;
    // Asks the loader which shared object holds this function, which gives the path of the library
    // this process itself runs with.
    if (!dladdr(reinterpret_cast<void*>(&platform::setBusSocketPath), &library) ||
        !library.dli_fname)
        return std::string();
    std::string libraryName = library.dli_fname;
    // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 is 0, so
    // the whole name stays.
    libraryName = libraryName.substr(libraryName.rfind('/') + 1);
    const std::string copy = folder + "/" + name;
    if (!copyFile(program, copy, 0755) ||
        !copyFile(library.dli_fname, folder + "/" + libraryName, 0644))
        return std::string();
    return copy;
}

}  // namespace evmdtest
