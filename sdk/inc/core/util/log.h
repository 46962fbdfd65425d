// Named loggers, the logging calls and the log manager behind them: the logger (logger.h), the
// manager (loggermanager.h), the outputs (logoutputs.h), the built-in defaults (logdefaults.h),
// the call-stack dump (callstackdump.h) and the call-site macros (logmacros.h). A logger is a
// small process-wide record (name, flags word, outputs, line-prefix flags, shared manager);
// every call site tests the flags word itself before it formats anything, so a disabled level
// costs two reads. The manager owns the outputs (debugger output, second text output, log file,
// network) and the table of loggers by name.
//
// Call sites use the macros of logmacros.h:
//
//   CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("TovrelCab:: install_exit: entering..."));
//   CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"),
//   id); CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("X:: y: failed 0x%x"), error);
//
// Each expands to: take the logger; if LOG_DISABLED is clear and the level bit is set, (for an
// error record clear LOG_FLUSHED first, so that the file output flushes it and the next four
// writes at once) call the logger's log form with the matching number of arguments. The
// arguments are not evaluated when the level is off. Forms exist for 0, 1, 2, 3, 4 and 6
// arguments: 32-bit integers (int, unsigned, DWORD, LONG, enums) for %d %u %x ..., and
// zero-terminated 16-bit texts (const unsigned short*) for %s. A call whose format holds a
// different number of conversions than it has arguments writes nothing (with one or more
// arguments it also raises CORE_INTERNAL_ASSERT "check"). A disabled call allocates nothing.
#pragma once

#include "core/util/callstackdump.h"
#include "core/util/logdefaults.h"
#include "core/util/logger.h"
#include "core/util/loggermanager.h"
#include "core/util/logmacros.h"
#include "core/util/logoutputs.h"
