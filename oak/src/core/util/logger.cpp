// The loggers: construction from the defaults, the variadic core of the logging calls, and the
// three process-wide loggers, each built in static storage on first use and registered with the
// log manager under its name.
#include <new>

#include "core/runtime/crt.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"

namespace core {
namespace log {

logger::logger(const WCHAR* name, unsigned int requestedFlags)
    : m_name(name),
      m_flags(requestedFlags | detail::logDefaults().flagMask),
      m_outputs(detail::logDefaults().outputMask),
      m_format(detail::logDefaults().prefixFlags),
      m_manager(getLoggerManager()) {}

// Members go in reverse order: the manager reference first (the last one destroys the manager),
// then the name. The manager's table keeps its entry until the manager goes.
logger::~logger() {}

bool logger::logUnchecked(const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // An empty manager pointer reports here; the debugger and second text outputs need no
    // manager, so the record still goes out there.
    logger_manager* manager = m_manager.operator->();
    if (manager != 0) {
        manager->log_var(*this, format, arguments);
    } else {
        logger_manager::writeRecord(0, *this, format, arguments);
    }
    va_end(arguments);
    return true;
}

namespace detail {

LoggerSlot g_defaultLoggerSlot;
LoggerSlot g_alwaysLoggerSlot;
LoggerSlot g_soaLoggerSlot;

}  // namespace detail

namespace {

using detail::LoggerSlot;

// Run from the termination list. Clearing the guard lets the next load start afresh.
void destroySlot(LoggerSlot& slot) {
    if (slot.guard & detail::kLoggerConstructed) slot.object()->~logger();
    slot.guard = 0;
}
void destroyDefaultLogger() { destroySlot(detail::g_defaultLoggerSlot); }
void destroyAlwaysLogger() { destroySlot(detail::g_alwaysLoggerSlot); }
void destroySoaLogger() { destroySlot(detail::g_soaLoggerSlot); }

logger& accessLogger(LoggerSlot& slot, const WCHAR* name, unsigned int requestedFlags,
                     crt::TerminationFunction destroy) {
    if (!(slot.guard & detail::kLoggerConstructed)) {
        slot.guard |= detail::kLoggerConstructed;
        ::new (static_cast<void*>(slot.storage)) logger(name, requestedFlags);
        crt::atTermination(destroy);
    }
    if (!(slot.guard & detail::kLoggerRegistered)) {
        slot.guard |= detail::kLoggerRegistered;
        core::smartptr<logger_manager> manager(getLoggerManager());
        if (manager.get() != 0) manager->addLogger(*slot.object());
    }
    return *slot.object();
}

}  // namespace

namespace detail {

logger& defaultLoggerSlow() {
    return accessLogger(g_defaultLoggerSlot, CORE_WTEXT("ORVOLOG"), 0x801800u,
                        destroyDefaultLogger);
}

logger& alwaysLoggerSlow() {
    return accessLogger(g_alwaysLoggerSlot, CORE_WTEXT("ALWAYS"), 0x1FFFFFFu, destroyAlwaysLogger);
}

logger& soaLoggerSlow() {
    return accessLogger(g_soaLoggerSlot, CORE_WTEXT("SOA"), 0x800800u, destroySoaLogger);
}

}  // namespace detail

}  // namespace log
}  // namespace core
