// The library's runtime start-up: what the compiler's start-up code does on the unit. Loading
// runs the static initialisation list (the process-wide string manager with its private heap,
// then the split marker "LOGSPLIT" of the log writer, then the process-wide state that starts
// with the library: the map's level generator at 1, the log flush counters); unloading runs the
// termination list in reverse order of its entries, then destroys the string manager last.
// Tests call initialise and terminate around each case to get the state of a fresh load; a
// program of one's own holds a Runtime for as long as it uses the framework.
#pragma once

namespace core {
namespace crt {

typedef void (*TerminationFunction)();

void initialise();
void terminate();
bool initialised();
// Adds a function to the termination list (the loggers, the log manager pointer). Returns false
// when the list is full.
bool atTermination(TerminationFunction function);

// The runtime for the lifetime of the object: initialise when it is made, terminate when it
// goes. Every framework object (a string, a message) must be gone before it goes, so it comes
// first in main and the rest lives in a scope of its own or a function called from there:
//   int main() { core::crt::Runtime runtime; return run(); }
// A Runtime made while the runtime is already up leaves it up when it goes.
class Runtime {
public:
    Runtime() : m_started(!initialised()) {
        if (m_started) initialise();
    }
    ~Runtime() {
        if (m_started) terminate();
    }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    bool m_started;
};

namespace detail {
// Called where a framework call finds no runtime (a string without the process-wide string
// manager): says once, on the debugger output, which call is missing, before the call's own
// reports. Nothing while the runtime is up.
void reportNoRuntime();
}  // namespace detail

}  // namespace crt
}  // namespace core
