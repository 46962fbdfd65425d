// The end of a host program's standard output: every write to it and the last flush are checked,
// so that a full disk or a closed file under a redirection never passes for success.
#pragma once

#include "common/cli.h"

namespace cli {

// From now on, at the program's end (a return from main or exit), standard output is flushed;
// when that or an earlier write failed, "PROG: cannot write to standard output: REASON" goes to
// standard error and the program ends with 74. A reader of a pipe that went away (EPIPE) is an
// ordinary end and changes nothing. Taken once; cli::parseOptions takes it for every program.
void watchStandardOutput(const Program& program);
// A write to standard output that went around stdio (or whose reason stdio does not keep)
// failed with errno error; the first one is the reason said at the end.
void noteOutputFailure(int error);

}  // namespace cli
