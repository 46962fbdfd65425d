// The suite's list of cases (see benchcase.h).
#include "benchcase.h"

#include <map>

namespace bench {

namespace {

// Pairs each case name with its factory in a map built on first use, so that registrations running
// during another source file's static initialisation find it ready, and gives Google Benchmark a
// body that builds a fresh case on every call.
std::map<std::string, CaseFactory>& cases() {
    static std::map<std::string, CaseFactory> registered;
    return registered;
}

}  // namespace

void registerCase(const std::string& name, long batch, CaseFactory factory) {
    cases()[name] = factory;
    // Factory and batch are captured by value because this body runs long after registerCase has
    // returned.
    benchmark::RegisterBenchmark(name.c_str(), [factory, batch](benchmark::State& state) {
        std::unique_ptr<Case> built = factory();
        if (!built || !built->ready()) {
            state.SkipWithError("the case could not set itself up");
            return;
        }
        while (state.KeepRunningBatch(batch)) {
            built->run(batch);
            if (!built->ready()) {
                state.SkipWithError("a run of the case failed");
                break;
            }
        }
    });
}

CaseFactory findCase(const std::string& name) {
    auto found = cases().find(name);
    return found == cases().end() ? CaseFactory() : found->second;
}

}  // namespace bench
