// The library's runtime start-up: what the compiler's start-up code does on the unit. Loading
// runs the static initialisation list (the process-wide string manager with its private heap,
// then the split marker "LOGSPLIT" of the log writer, then the process-wide state that starts
// with the library: the map's level generator at 1, the log flush counters); unloading runs the
// termination list in reverse order of its entries, then destroys the string manager last.
// Tests call initialise and terminate around each case to get the state of a fresh load.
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

}  // namespace crt
}  // namespace core
