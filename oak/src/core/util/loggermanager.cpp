// The log manager's life: the process-wide pointer that creates it on first use, construction
// (which opens the log file when the defaults select it), the table of loggers and destruction.
#include <new>

#include "core/runtime/crt.h"
#include "core/util/log.h"

namespace core {
namespace log {

namespace {

typedef core::smartptr<logger_manager> ManagerPointer;

// The process-wide pointer in static storage and its guard bit; released from the termination
// list, which also clears the guard so that the next load creates a new manager.
alignas(ManagerPointer) unsigned char g_managerPointerStorage[sizeof(ManagerPointer)];
unsigned int g_managerPointerGuard = 0;

ManagerPointer* managerPointer() {
    return reinterpret_cast<ManagerPointer*>(g_managerPointerStorage);
}

void releaseManagerPointer() {
    if (g_managerPointerGuard & 1u) managerPointer()->~ManagerPointer();
    g_managerPointerGuard = 0;
}

}  // namespace

core::smartptr<logger_manager>& getLoggerManager() {
    if (!(g_managerPointerGuard & 1u)) {
        g_managerPointerGuard |= 1u;
        logger_manager* manager = new (std::nothrow) logger_manager();
        ::new (static_cast<void*>(g_managerPointerStorage)) ManagerPointer(manager);
        crt::atTermination(releaseManagerPointer);
    }
    return *managerPointer();
}

logger_manager::logger_manager()
    : m_file(INVALID_HANDLE_VALUE),
      m_fileName(),
      m_network(0),
      m_lock(),
      m_loggers(),
      m_bytesWritten(0) {
    if (detail::logDefaults().outputMask & LOG_OUTPUT_FILE) openLogFile();
}

logger_manager::~logger_manager() {
    closeLogFile();
    if (m_network != 0) {
        closeNetworkOutput(m_network);
        m_network = 0;
    }
    // The table empties itself and releases its header as it goes; the loggers are not owned.
}

void logger_manager::addLogger(logger& l) {
    m_lock.lock();
    m_loggers.insert(l.m_name, &l, true);
    m_lock.unlock();
}

// Every record counts its format first, so the loop passes over the characters above the percent
// sign (letters, digits and most punctuation) with a single test each; only the few at or below
// it (the zero, the percent sign, the space and some punctuation) are looked at more closely.
// Percent signs are read as the print reads them, two at a time: a pair is one literal sign, and
// a sign not followed by another starts a conversion. So a run of k signs is k / 2 literal signs
// and, when k is odd, one conversion: 1 for "%d", 0 for "%%", 1 for "%%%s", 0 for "%%%%".
int logger_manager::countFormatArguments(const WCHAR* format) {
    if (format == 0) return 0;
    int count = 0;
    const WCHAR* p = format;
    for (;;) {
        WCHAR c;
        while ((c = *p) > u'%') ++p;
        ++p;
        if (c == u'%') {
            if (*p == u'%') {
                ++p;  // two signs: one literal sign
            } else {
                ++count;  // a conversion starts here
            }
        } else if (c == 0) {
            return count;
        }
    }
}

}  // namespace log
}  // namespace core
