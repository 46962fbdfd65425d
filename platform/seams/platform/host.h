// The host's set-up of the platform layer. Host programs set the unit up (root, language,
// executable path, debugger output) before they load the setup library, and read back what the
// unit's file system refused; nothing in the library calls these. The test hooks (faults, the
// virtual clock, counters) are in platform/testhooks.h, in builds that have them.
#pragma once

#include <string>

#include "platform/debug.h"
#include "platform/types.h"

namespace platform {

// ---- The unit's file system -------------------------------------------------------------
// The host directory that stands for the unit's file system root.
PLATFORM_API void setRoot(const std::string& hostDirectory);
PLATFORM_API std::string root();
// Maps a unit path (\UserData\Tovrel\ENU_99054.wav, also with forward slashes) to the host path
// under the root. Refuses (returns false) a path with a ".." component, an embedded NUL within
// length, a drive or device name (C:, \\?\, \\.\, NUL, CON, ...) or anything that would leave
// the root. length -1: up to the first zero.
PLATFORM_API bool mapPath(const WCHAR* unitPath, std::string* hostPath, int length = -1);

// ---- Failed writes ---------------------------------------------------------------------------
// The first WriteFile or FlushFileBuffers on a file that the host refused since the last clear
// (a full disk, a file-size limit, ...): the file's host path and the C library's errno and
// words ("No space left on device", "File too large"). Faults that a test hook injects do not
// count. A host program uses it to say once that its log file could not be written. Empty
// (path "", error 0) when none failed.
struct FailedWrite {
    std::string path;
    int error = 0;
    std::string reason;
};
PLATFORM_API FailedWrite firstFailedWrite();
PLATFORM_API void clearFirstFailedWrite();

// ---- The process ---------------------------------------------------------------------------
// The unit path that GetModuleFileNameW(null) reports; default \Windows\wceload.exe.
PLATFORM_API void setExecutablePath(const std::string& unitPath);

// ---- The current language ------------------------------------------------------------------
// Sets the value GetUserDefaultLCID returns (all 32 bits kept).
PLATFORM_API void setLanguage(LCID lcid);
// Back to the host's locale (LC_ALL, then LC_MESSAGES, then LANG).
PLATFORM_API void useHostLanguage();
// Maps a locale name such as de_DE.UTF-8 to its Windows language identifier; C, POSIX and
// unknown names give 0x0409.
PLATFORM_API LANGID languageFromLocale(const char* localeName);
// Whether languageFromLocale knows the name (false for C, POSIX, an empty or unknown name,
// which give 0x0409 by falling back).
PLATFORM_API bool localeKnown(const char* localeName);
// The host's locale that the language comes from without setLanguage: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, and its value; both empty when none is.
struct HostLocale {
    std::string variable;
    std::string name;
};
PLATFORM_API HostLocale hostLocale();

// ---- The clock -----------------------------------------------------------------------------
// For a host program that is stopping: from now on Sleep and every timed wait that would block
// return at once, and time moves only by what they were asked to wait, so that the library's
// pauses take no time while it winds down. Cannot be undone.
PLATFORM_API void endPauses();

// ---- Debugger output -----------------------------------------------------------------------
enum class DebugChannel { DebugOutput, DebugPrint, Console };
typedef void (*DebugSink)(void* context, DebugChannel channel, const WCHAR* text);
// Installs a sink that receives every text instead of the default writers; null restores them.
PLATFORM_API void setDebugSink(DebugSink sink, void* context);
// The break switch of DebugBreak; off by default.
PLATFORM_API void setBreakOnTrap(bool on);

}  // namespace platform
