// A named logger: a small process-wide record (name, flags word, outputs, line-prefix flags,
// shared manager) and its logging calls, and the three loggers of the system. Every call site
// tests the flags word itself before it formats anything (logmacros.h), so a disabled level
// costs two reads.
#pragma once

#include <type_traits>

#include "core/container/typename.h"
#include "core/string/cstringex.h"
#include "core/util/coreassert.h"
#include "core/util/loggermanager.h"
#include "core/util/smartptr.h"
#include "platform/types.h"

namespace core {
namespace log {

// Bits of a logger's flags word (m_flags).
const unsigned int LOG_DISABLED = 0x80000000u;     // writes nothing; tested before the level
const unsigned int LOG_NO_LINE_END = 0x40000000u;  // the formatter appends no CR LF
const unsigned int LOG_FLUSHED = 0x8000000u;       // cleared by a site just before an error record
const unsigned int LOG_LEVEL_ERROR = 0x800000u;
const unsigned int LOG_LEVEL_TRACE = 0x1000u;   // entry and exit of operations, call traces
const unsigned int LOG_LEVEL_INFO = 0x800u;     // progress
const unsigned int LOG_LEVEL_ANY = 0x1FFFFFFu;  // any level (the assertion reporter's test)

// Bits of a logger's line-prefix flags (m_format), in the order their fields appear.
const unsigned int LOG_PREFIX_LEVEL = 0x80u;   // "<4>|"
const unsigned int LOG_PREFIX_THREAD = 0x04u;  // "[MAIN-THR  ]|"
const unsigned int LOG_PREFIX_TID = 0x08u;     // ">TID=0X...|"
const unsigned int LOG_PREFIX_NAME = 0x10u;    // the logger's name in 16 characters
const unsigned int LOG_PREFIX_TICKS = 0x02u;   // "TC =" and the tick count

namespace detail {

// Values log arguments travel with through the variable argument list: 32-bit integers and
// pointers as they are, enumerations as their integer.
template <typename T>
inline typename std::enable_if<!std::is_enum<T>::value, T>::type logArgument(const T& value) {
    static_assert(
        std::is_arithmetic<T>::value || std::is_pointer<T>::value || std::is_null_pointer<T>::value,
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
    // The argument-count check; the report is pinned to the file and line of the form on the
    // unit, where the logging calls stood in log.h.
    static bool checkCount(const WCHAR* format, int expected, int line) {
        const bool check = logger_manager::countFormatArguments(format) == expected;
        CORE_INTERNAL_ASSERT_IN_FILE_AT(check, "check", "sdk/inc/core/util/log.h",
                                        "core::log::logger::log", line);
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

}  // namespace log
}  // namespace core

namespace core {
CORE_DEFINE_TYPE_NAME(log::logger, "struct core::log::logger");
}  // namespace core
