// What the capture tests measure of a program: its run to the end under a limit on its address
// space (RLIMIT_AS, set in the child before exec as `ulimit -v` sets it); its peak resident size
// while it waits (VmHWM: since its exec, unlike wait4's ru_maxrss, which counts the forked copy
// of the test process too); and a pipe that a thread fills from a file, for a standard input.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "support/sanitizers.h"

namespace capturetest {

// Whether a child's resident size is its program's own: not under ThreadSanitizer, whose shadow
// memory counts in it, nor under the ARM build's emulator. (AddressSanitizer's shadow and
// quarantine only add to it: a bound that holds under it holds without.)
#if defined(__arm__)
constexpr bool kResidentSizeIsOwn = false;
#else
constexpr bool kResidentSizeIsOwn = !testsupport::kUnderThreadSanitizer;
#endif
// Whether an address-space limit leaves the program room to run: not under AddressSanitizer or
// ThreadSanitizer, which reserve terabytes of it, nor under the emulator.
constexpr bool kAddressSpaceLimitWorks = !testsupport::kSanitizedMemory;

struct LimitedRun {
    int exitCode = -1;  // 128 + n when signal n ended it; -1: it did not end in time (killed)
    std::string out;
    std::string err;
};

// Runs argv (a path first) to its end with its address space limited to limitKb KiB and
// standard input from /dev/null.
LimitedRun runLimited(const std::vector<std::string>& argv, unsigned long long limitKb,
                      int timeoutMs = 30000);

// The largest resident size that process pid has had since its exec, in KiB; -1 when it cannot
// be read (the process is gone).
long peakResidentKb(pid_t pid);

// A pipe whose read end is a child's standard input, filled by a thread of the test with a file's
// bytes. The write end is closed after them (the reader sees the end), or, with holdOpen, only
// by close() (the reader waits on).
class FilledPipe {
public:
    FilledPipe(const std::string& path, bool holdOpen = false);
    ~FilledPipe();
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;
    int readEnd() const { return m_ends[0]; }
    // The read end is the child's now: the test's copy goes.
    void handedOver();
    // Waits for the file's bytes to be written and closes the write end.
    void close();

private:
    int m_ends[2] = {-1, -1};
    std::thread m_filler;
};

}  // namespace capturetest
