// The exit statuses of the host programs: the codes of sysexits(3), under the names the programs
// use, so that every program says a bad argument, a missing input or an unreachable bus with the
// same number.
#pragma once

#include <sysexits.h>

namespace cli {

enum ExitCode {
    kExitOk = EX_OK,
    kExitUsage = EX_USAGE,              // 64: a bad argument
    kExitDataError = EX_DATAERR,        // 65: an input is not what it should be (a capture)
    kExitNoInput = EX_NOINPUT,          // 66: an input file is missing or unreadable
    kExitUnavailable = EX_UNAVAILABLE,  // 69: the bus, the peer or the library is not there
    kExitSoftware = EX_SOFTWARE,        // 70: an internal fault
    kExitCantCreate = EX_CANTCREAT,     // 73: an output cannot be made
    kExitIoError = EX_IOERR,            // 74: a read or write failed
    kExitNoPermission = EX_NOPERM,      // 77: a folder or file belongs to someone else
};

}  // namespace cli
