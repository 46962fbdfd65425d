// The end of a capture tool whose memory ran out: one line on standard error ("PROG: Cannot
// allocate memory") and exit status 70, never an abort. Installed as the new-handler, so that it
// needs no exception (whose own allocation may fail as well) and reaches every allocation of the
// program, the framework's included.
#pragma once

#include "common/cli.h"

namespace buscapture {

// Makes the program end so when an allocation fails from now on; the program must outlive it.
void endWhenMemoryRunsOut(const cli::Program& program);

// The same end, for a std::bad_alloc caught at the program's top.
[[noreturn]] void endOutOfMemory();

}  // namespace buscapture
