// The reports of the two assertion kinds, their failure counters and break switches. The
// internal kind prints straight to the debugger so that the logging code itself can assert.
#include "core/util/coreassert.h"

#include "core/util/log.h"
#include "core/util/wideliteral.h"

#include "platform/atomic.h"
#include "platform/debug.h"

namespace core {
namespace log {

volatile LONG g_assertFailureCount = 0;
volatile LONG g_internalAssertFailureCount = 0;
volatile unsigned char g_assertBreak = 0;
volatile unsigned char g_internalAssertBreak = 0;

namespace {

volatile LONG g_reportDepth = 0;

// The platform's formatted print takes 16-bit texts for %s; the assertion macros hand over the
// compiler's 8-bit texts, which are plain ASCII (paths, identifiers, code).
const unsigned kWidenedCapacity = 512;

void widen(const char* text, WCHAR* out) {
    if (text == 0) text = "(null)";
    unsigned i = 0;
    for (; text[i] != 0 && i + 1 < kWidenedCapacity; ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The 8-bit texts of one report, widened, in the order the report prints them.
struct WidenedReport {
    WidenedReport(const char* fileText, const char* conditionText, const char* functionText) {
        widen(fileText, file);
        widen(conditionText, condition);
        widen(functionText, function);
    }
    WCHAR file[kWidenedCapacity];
    WCHAR condition[kWidenedCapacity];
    WCHAR function[kWidenedCapacity];
};

}  // namespace

int reportInternalAssertFailure(const char* condition, const char* file, const char* function,
                                int line) {
    const WidenedReport report(file, condition, function);
    NKDbgPrintfW(
        CORE_WTEXT("\r\n%s(%d) : CORE_INTERNAL_ASSERT COND '%s' failed in function '%s'\r\n"),
        report.file, line, report.condition, report.function);
    return 0;
}

int reportAssertFailure(const char* condition, const char* file, const char* function, int line) {
    const WidenedReport report(file, condition, function);
    const WCHAR* format =
        CORE_WTEXT("\r\n%s(%d) : CORE_ASSERT COND '%s' failed in function '%s'\r\n");

    // A CORE_ASSERT that fails while a report is being written (the logging path itself ran out
    // of memory, say) would report again through the same path without end: it goes straight to
    // the debugger print instead.
    if (InterlockedIncrement(&g_reportDepth) == 1) {
        logger& always = alwaysLogger();
        if (!(always.m_flags & LOG_DISABLED) && (always.m_flags & LOG_LEVEL_ANY)) {
            always.m_flags &= ~LOG_FLUSHED;
            always.log(format, report.file, line, report.condition, report.function);
        }
    } else {
        NKDbgPrintfW(format, report.file, line, report.condition, report.function);
    }
    InterlockedDecrement(&g_reportDepth);

    dumpCallStack();
    return 0;
}

int assertFailed() {
    InterlockedIncrement(&g_assertFailureCount);
    if (g_assertBreak) DebugBreak();
    return 0;
}

int internalAssertFailed() {
    InterlockedIncrement(&g_internalAssertFailureCount);
    if (g_internalAssertBreak) DebugBreak();
    return 0;
}

}  // namespace log
}  // namespace core
