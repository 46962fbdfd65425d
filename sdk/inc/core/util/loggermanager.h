// The log manager: the one process-wide object behind all loggers. It owns the outputs and the
// table of loggers by name, turns a call into the text of a record and writes the record's
// chunks to the outputs of the logger's mask.
#pragma once

#include <stdarg.h>

#include "core/container/map.h"
#include "core/container/typename.h"
#include "core/string/cstringex.h"
#include "core/util/criticalsection.h"
#include "core/util/globalallocation.h"
#include "core/util/logoutputs.h"
#include "core/util/smartptr.h"
#include "platform/types.h"

namespace core {
namespace log {

struct logger;

// The one process-wide object behind all loggers.
struct logger_manager {
    CORE_GLOBAL_ALLOCATION()

    HANDLE m_file;
    core::CStringW m_fileName;
    network_output* m_network;
    core::criticalsection m_lock;
    core::map<core::CStringW, logger*> m_loggers;
    volatile LONG m_bytesWritten;

    logger_manager();
    ~logger_manager();
    logger_manager(const logger_manager&) = delete;
    logger_manager& operator=(const logger_manager&) = delete;

    // Inserts (name, logger) into the table, replacing the value of an entry of that name.
    void addLogger(logger& l);
    // Names, rotates (three generations) and opens the log file.
    void openLogFile();
    // Flushes and closes the log file, if one is open.
    void closeLogFile();
    // Formats and writes one record to the logger's outputs; always reports success.
    bool log_var(logger& l, const WCHAR* format, va_list arguments);
    // Turns one call into the text of one record in buffer. capacity: in, the room in characters;
    // out, the characters written (no terminating zero). Returns the same number.
    static int log_var_output_formater(logger& l, const WCHAR* format, va_list arguments,
                                       WCHAR* buffer, int* capacity);
    // Appends one chunk to the log file; returns the bytes counted.
    int writeToFile(logger& l, const WCHAR* chunk, int length);
    // Sends one chunk as a datagram.
    int writeToNetwork(logger& l, const WCHAR* chunk, int length);
    // Closes the socket, frees the record and ends the use of the socket library.
    static void closeNetworkOutput(network_output* record);

    // The number of conversion specifications of a format: a run of k percent signs stands for
    // k / 2 literal signs and, when k is odd, one conversion. What follows a percent sign is not
    // looked at. Null counts 0.
    static int countFormatArguments(const WCHAR* format);

    // The writer behind log_var. A logger whose manager could not be created passes null: its
    // records still reach the debugger output and the second text output.
    static bool writeRecord(logger_manager* manager, logger& l, const WCHAR* format,
                            va_list arguments);
};

// The process-wide manager pointer, creating the manager on the first call.
core::smartptr<logger_manager>& getLoggerManager();

namespace detail {

// Load and unload steps of the runtime start-up: the split marker of the writer and the
// process-wide flush counters (the periodic countdown at 10, the urgent count at 0).
void createSplitMarker();
void releaseSplitMarker();
void resetLogFlushCounters();

}  // namespace detail

}  // namespace log
}  // namespace core

namespace core {
CORE_DEFINE_TYPE_NAME(log::logger_manager, "struct core::log::logger_manager");
}  // namespace core
