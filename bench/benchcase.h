// A case of the suite as an object: built with its data outside any timing, it runs n operations
// on demand. Google Benchmark runs it in batches, and the same-moment pass (pairedratio.h) runs it
// in slices alternating with its peer's, both through the one run() of the case, so that both
// measure the very same machine code.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace bench {

class Case {
public:
    virtual ~Case() {}
    // False when the case could not set itself up, or a run of it failed; it then runs nothing.
    virtual bool ready() const { return true; }
    // Runs n operations.
    virtual void run(long n) = 0;
};

typedef std::function<std::unique_ptr<Case>()> CaseFactory;

// Registers a case under name with Google Benchmark (timed in batches of batch operations: a
// case of a few nanoseconds needs a batch large enough that the loop's own bookkeeping vanishes)
// and with the suite's list of cases, where the same-moment pass finds it.
void registerCase(const std::string& name, long batch, CaseFactory factory);

// The factory of a registered case, or an empty one.
CaseFactory findCase(const std::string& name);

// Registers CaseType (built from args) under name at start-up.
template <class CaseType, class... Args>
struct CaseRegistration {
    CaseRegistration(const char* name, long batch, Args... args) {
        registerCase(name, batch,
                     [args...] { return std::unique_ptr<Case>(new CaseType(args...)); });
    }
};

}  // namespace bench
