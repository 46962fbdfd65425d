// The framework's two assertion macros. Both report the condition as written, the source file,
// the line and the function, count the failure and go on with the next statement; neither
// throws nor ends the program. CORE_ASSERT reports through the "ALWAYS" logger and dumps the
// call stack; CORE_INTERNAL_ASSERT prints straight to the debugger, so that the lowest layers
// (and the logging code itself) can use it.
//
// Every function that asserts names itself once, as the unit's compiler spells it, with
// CORE_FUNCTION_NAME("soa::messaging::MessageAccessor::getMessage"); the macros pick that name
// up. Sites whose report tools on the unit match by line use the _AT forms with the line.
#pragma once

#include "platform/types.h"

namespace core {
namespace log {

// Reports a failed CORE_ASSERT through the "ALWAYS" logger, then dumps the call stack. Returns 0.
int reportAssertFailure(const char* condition, const char* file, const char* function, int line);
// Counts a failed CORE_ASSERT and breaks into the debugger when its break switch is on.
int assertFailed();
// Prints a failed CORE_INTERNAL_ASSERT with the formatted debugger print. Returns 0.
int reportInternalAssertFailure(const char* condition, const char* file, const char* function,
                                int line);
int internalAssertFailed();

// Failure counters and break switches, per kind; read and set from a debugger (and tests).
extern volatile LONG g_assertFailureCount;
extern volatile LONG g_internalAssertFailureCount;
extern volatile unsigned char g_assertBreak;
extern volatile unsigned char g_internalAssertBreak;

}  // namespace log
}  // namespace core

// The source file's path in the tree: the build maps the source directory away
// (-fmacro-prefix-map).
#define CORE_SOURCE_PATH __FILE__

#define CORE_FUNCTION_NAME(name) static const char* const core_assert_function_name = name

// A report pinned to a file and line of its own (a site that tools on the unit know by the
// place where it stood there).
#define CORE_ASSERT_IN_FILE_AT(cond, text, file, function, line)                   \
    ((cond) ? (void)0                                                              \
            : (void)(::core::log::reportAssertFailure(text, file, function, line), \
                     ::core::log::assertFailed()))
#define CORE_ASSERT_AT(cond, text, function, line) \
    CORE_ASSERT_IN_FILE_AT(cond, text, CORE_SOURCE_PATH, function, line)
#define CORE_ASSERT_TEXT(cond, text) CORE_ASSERT_AT(cond, text, core_assert_function_name, __LINE__)
#define CORE_ASSERT(cond) CORE_ASSERT_TEXT(cond, #cond)

#define CORE_INTERNAL_ASSERT_IN_FILE_AT(cond, text, file, function, line)                  \
    ((cond) ? (void)0                                                                      \
            : (void)(::core::log::reportInternalAssertFailure(text, file, function, line), \
                     ::core::log::internalAssertFailed()))
#define CORE_INTERNAL_ASSERT_AT(cond, text, function, line) \
    CORE_INTERNAL_ASSERT_IN_FILE_AT(cond, text, CORE_SOURCE_PATH, function, line)
#define CORE_INTERNAL_ASSERT_TEXT(cond, text) \
    CORE_INTERNAL_ASSERT_AT(cond, text, core_assert_function_name, __LINE__)
#define CORE_INTERNAL_ASSERT(cond) CORE_INTERNAL_ASSERT_TEXT(cond, #cond)
