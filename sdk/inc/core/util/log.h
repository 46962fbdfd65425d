// Named loggers, the logging calls and the log manager behind them. A logger is a small
// process-wide record (name, flags word, outputs, line-prefix flags, shared manager); every call
// site tests the flags word itself before it formats anything, so a disabled level costs two
// reads. The manager owns the outputs (debugger output, second text output, log file, network)
// and the table of loggers by name.
//
// Call sites use the macros at the end of this file:
//
//   CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("TovrelCab:: install_exit: entering..."));
//   CORE_LOG_TRACE(core::log::soaLogger(), CORE_WTEXT("EventManagerClientGen2::subscribe(%d)"), id);
//   CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("X:: y: failed 0x%x"), error);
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

#include <stdarg.h>

#include <type_traits>

#include "core/container/map.h"
#include "core/string/cstringex.h"
#include "core/util/coreassert.h"
#include "core/util/criticalsection.h"
#include "core/util/globalallocation.h"
#include "core/util/smartptr.h"
#include "platform/socket.h"
#include "platform/types.h"

namespace core {
namespace log {

// Bits of a logger's flags word (m_flags).
const unsigned int LOG_DISABLED = 0x80000000u;     // writes nothing; tested before the level
const unsigned int LOG_NO_LINE_END = 0x40000000u;  // the formatter appends no CR LF
const unsigned int LOG_FLUSHED = 0x8000000u;       // cleared by a site just before an error record
const unsigned int LOG_LEVEL_ERROR = 0x800000u;
const unsigned int LOG_LEVEL_TRACE = 0x1000u;      // entry and exit of operations, call traces
const unsigned int LOG_LEVEL_INFO = 0x800u;        // progress
const unsigned int LOG_LEVEL_ANY = 0x1FFFFFFu;     // any level (the assertion reporter's test)

// Bits of a logger's output mask (m_outputs).
const unsigned int LOG_OUTPUT_DEBUGGER = 0x1u;
const unsigned int LOG_OUTPUT_CONSOLE = 0x2u;
const unsigned int LOG_OUTPUT_FILE = 0x4u;
const unsigned int LOG_OUTPUT_NETWORK = 0x10u;

// Bits of a logger's line-prefix flags (m_format), in the order their fields appear.
const unsigned int LOG_PREFIX_LEVEL = 0x80u;   // "<4>|"
const unsigned int LOG_PREFIX_THREAD = 0x04u;  // "[MAIN-THR  ]|"
const unsigned int LOG_PREFIX_TID = 0x08u;     // ">TID=0X...|"
const unsigned int LOG_PREFIX_NAME = 0x10u;    // the logger's name in 16 characters
const unsigned int LOG_PREFIX_TICKS = 0x02u;   // "TC =" and the tick count

struct logger;

// The destination of the network output: a socket and an IPv4 socket address.
struct network_output {
    CORE_GLOBAL_ALLOCATION()
    SOCKET m_socket;  // INVALID_SOCKET (all bits set): none
    SOCKADDR m_address;
};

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

    // The number of conversion specifications of a format: +1 per percent sign, -2 more when
    // the character before it is a percent sign too. Null counts 0.
    static int countFormatArguments(const WCHAR* format);

    // The writer behind log_var. A logger whose manager could not be created passes null: its
    // records still reach the debugger output and the second text output.
    static bool writeRecord(logger_manager* manager, logger& l, const WCHAR* format,
                            va_list arguments);
};

// The process-wide manager pointer, creating the manager on the first call.
core::smartptr<logger_manager>& getLoggerManager();

namespace detail {

// Values log arguments travel with through the variable argument list: 32-bit integers and
// pointers as they are, enumerations as their integer.
template <typename T>
inline typename std::enable_if<!std::is_enum<T>::value, T>::type logArgument(const T& value) {
    static_assert(std::is_arithmetic<T>::value || std::is_pointer<T>::value ||
                      std::is_null_pointer<T>::value,
                  "log arguments are integers or text pointers");
    return value;
}
template <typename T>
inline typename std::enable_if<std::is_enum<T>::value, typename std::underlying_type<T>::type>::type
logArgument(const T& value) {
    return static_cast<typename std::underlying_type<T>::type>(value);
}
template <typename T, size_t N>
inline const T* logArgument(const T (&text)[N]) {
    return text;
}

}  // namespace detail

struct logger {
    core::CStringW m_name;
    unsigned int m_flags;
    unsigned int m_outputs;
    unsigned int m_format;
    core::smartptr<logger_manager> m_manager;

    // Takes the name, a counted copy of the manager pointer (creating the manager), the requested
    // flags ORed with the defaults' flag mask, and the defaults' outputs and prefix flags.
    logger(const WCHAR* name, unsigned int requestedFlags);
    ~logger();
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    // Writes the record only when the format holds no conversion; otherwise does nothing.
    bool log(const WCHAR* format) {
        if (logger_manager::countFormatArguments(format) != 0) return false;
        return logUnchecked(format);
    }
    template <typename A1>
    bool log(const WCHAR* format, const A1& a1) {
        if (!checkCount(format, 1, 509)) return false;
        return logUnchecked(format, detail::logArgument(a1));
    }
    template <typename A1, typename A2>
    bool log(const WCHAR* format, const A1& a1, const A2& a2) {
        if (!checkCount(format, 2, 528)) return false;
        return logUnchecked(format, detail::logArgument(a1), detail::logArgument(a2));
    }
    template <typename A1, typename A2, typename A3>
    bool log(const WCHAR* format, const A1& a1, const A2& a2, const A3& a3) {
        if (!checkCount(format, 3, 546)) return false;
        return logUnchecked(format, detail::logArgument(a1), detail::logArgument(a2),
                            detail::logArgument(a3));
    }
    template <typename A1, typename A2, typename A3, typename A4>
    bool log(const WCHAR* format, const A1& a1, const A2& a2, const A3& a3, const A4& a4) {
        if (!checkCount(format, 4, 564)) return false;
        return logUnchecked(format, detail::logArgument(a1), detail::logArgument(a2),
                            detail::logArgument(a3), detail::logArgument(a4));
    }
    template <typename A1, typename A2, typename A3, typename A4, typename A5, typename A6>
    bool log(const WCHAR* format, const A1& a1, const A2& a2, const A3& a3, const A4& a4,
             const A5& a5, const A6& a6) {
        if (!checkCount(format, 6, 602)) return false;
        return logUnchecked(format, detail::logArgument(a1), detail::logArgument(a2),
                            detail::logArgument(a3), detail::logArgument(a4),
                            detail::logArgument(a5), detail::logArgument(a6));
    }

    // The variadic core, once the count is right: hands the call to the manager's writer.
    bool logUnchecked(const WCHAR* format, ...);

private:
    // The argument-count check; the report is pinned to the line of the form on the unit.
    static bool checkCount(const WCHAR* format, int expected, int line) {
        const bool check = logger_manager::countFormatArguments(format) == expected;
        CORE_INTERNAL_ASSERT_AT(check, "check", "core::log::logger::log", line);
        return check;
    }
};

namespace detail {

// Static storage of one logger and its guard word: bit 0 constructed, bit 1 registered. The
// accessors test the guard inline, so that a call site whose level is off costs a handful of
// instructions; the first call of each takes the out-of-line path that builds and registers.
struct LoggerSlot {
    alignas(logger) unsigned char storage[sizeof(logger)];
    unsigned int guard;

    logger* object() { return reinterpret_cast<logger*>(storage); }
};
const unsigned int kLoggerConstructed = 0x1u;
const unsigned int kLoggerRegistered = 0x2u;
const unsigned int kLoggerReady = kLoggerConstructed | kLoggerRegistered;

extern LoggerSlot g_defaultLoggerSlot;
extern LoggerSlot g_alwaysLoggerSlot;
extern LoggerSlot g_soaLoggerSlot;

logger& defaultLoggerSlow();
logger& alwaysLoggerSlow();
logger& soaLoggerSlow();

}  // namespace detail

// The three loggers, created and registered on first use.
inline logger& defaultLogger() {  // "ORVOLOG"
    if (detail::g_defaultLoggerSlot.guard == detail::kLoggerReady)
        return *detail::g_defaultLoggerSlot.object();
    return detail::defaultLoggerSlow();
}
inline logger& alwaysLogger() {  // "ALWAYS"
    if (detail::g_alwaysLoggerSlot.guard == detail::kLoggerReady)
        return *detail::g_alwaysLoggerSlot.object();
    return detail::alwaysLoggerSlow();
}
inline logger& soaLogger() {  // "SOA"
    if (detail::g_soaLoggerSlot.guard == detail::kLoggerReady)
        return *detail::g_soaLoggerSlot.object();
    return detail::soaLoggerSlow();
}

// Writes the calling thread's call stack to the debugger print.
void dumpCallStack();

namespace detail {

// The built-in defaults record: static data of the library, never written by it.
struct LogDefaults {
    unsigned int fileSizeLimit;  // bytes; 0: no limit
    unsigned int outputMask;     // copied into every new logger's m_outputs
    unsigned int flagMask;       // ORed into every new logger's m_flags
    unsigned int prefixFlags;    // copied into every new logger's m_format
};
const LogDefaults& logDefaults();
// Test seams: tests replace the defaults before the manager and the loggers are created (the
// same code then opens the file, cuts it at a small limit or writes prefixes) and restore them.
void setLogDefaults(const LogDefaults& defaults);
void restoreBuiltInLogDefaults();
// Load and unload steps of the runtime start-up: the split marker of the writer and the
// process-wide flush counters (the periodic countdown at 10, the urgent count at 0).
void createSplitMarker();
void releaseSplitMarker();
void resetLogFlushCounters();
// Installs a network output record on the process-wide manager (nothing in the library opens
// one); the manager closes it when it is destroyed. Returns false without a manager or memory.
bool installNetworkOutput(SOCKET socket, const SOCKADDR& address);

}  // namespace detail

}  // namespace log
}  // namespace core

#define CORE_LOG_AT_LEVEL(loggerExpression, level, ...)                          \
    do {                                                                         \
        ::core::log::logger& core_log_logger = (loggerExpression);               \
        if (!(core_log_logger.m_flags & ::core::log::LOG_DISABLED) &&            \
            (core_log_logger.m_flags & (level))) {                               \
            core_log_logger.log(__VA_ARGS__);                                    \
        }                                                                        \
    } while (0)

#define CORE_LOG_INFO(loggerExpression, ...) \
    CORE_LOG_AT_LEVEL(loggerExpression, ::core::log::LOG_LEVEL_INFO, __VA_ARGS__)
#define CORE_LOG_TRACE(loggerExpression, ...) \
    CORE_LOG_AT_LEVEL(loggerExpression, ::core::log::LOG_LEVEL_TRACE, __VA_ARGS__)

// An error record: LOG_FLUSHED is cleared first, so that the file output flushes it at once.
#define CORE_LOG_ERROR(loggerExpression, ...)                                    \
    do {                                                                         \
        ::core::log::logger& core_log_logger = (loggerExpression);               \
        if (!(core_log_logger.m_flags & ::core::log::LOG_DISABLED) &&            \
            (core_log_logger.m_flags & ::core::log::LOG_LEVEL_ERROR)) {          \
            core_log_logger.m_flags &= ~::core::log::LOG_FLUSHED;                \
            core_log_logger.log(__VA_ARGS__);                                    \
        }                                                                        \
    } while (0)
