// The library entry contract's services: the executable's unit path and, with the test hooks,
// the record of DisableThreadLibraryCalls.
#include <pthread.h>

#include <string>

#include "platform/host.h"
#include "platform/module.h"
#if TOVREL_TEST_HOOKS
#include "platform/testhooks.h"
#endif
#include "utf.h"

namespace {

pthread_mutex_t g_moduleLock = PTHREAD_MUTEX_INITIALIZER;
std::string* g_executablePath = 0;  // made on first use; null stands for the default
#if TOVREL_TEST_HOOKS
int g_disableCalls = 0;
HMODULE g_lastModule = 0;
#endif

class ModuleLock {
public:
    ModuleLock() { pthread_mutex_lock(&g_moduleLock); }
    ~ModuleLock() { pthread_mutex_unlock(&g_moduleLock); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

const char kDefaultExecutable[] = "\\Windows\\wceload.exe";

}  // namespace

namespace platform {

void setExecutablePath(const std::string& unitPath) {
    ModuleLock lock;
    if (g_executablePath == 0) g_executablePath = new std::string;
    *g_executablePath = unitPath;
}

#if TOVREL_TEST_HOOKS

int threadLibraryCallsDisabled() {
    ModuleLock lock;
    return g_disableCalls;
}

HMODULE lastThreadLibraryCallsModule() {
    ModuleLock lock;
    return g_lastModule;
}

void resetThreadLibraryCallsRecord() {
    ModuleLock lock;
    g_disableCalls = 0;
    g_lastModule = 0;
}

#endif  // TOVREL_TEST_HOOKS

}  // namespace platform

BOOL DisableThreadLibraryCalls(HMODULE module) {
#if TOVREL_TEST_HOOKS
    ModuleLock lock;
    ++g_disableCalls;
    g_lastModule = module;
#else
    (void)module;
#endif
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    // Only the process's main module is known by path on the host.
    if (module != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == 0 || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    {
        ModuleLock lock;
        path = g_executablePath != 0 ? *g_executablePath : std::string(kDefaultExecutable);
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path.data());
    DWORD written = 0;
    size_t index = 0;
    while (index < path.size()) {
        WCHAR units[2];
        const size_t n = platform::detail::encodeUtf16(
            platform::detail::decodeUtf8(bytes, path.size(), &index), units);
        if (written + n > size - 1) {
            // Cut: as many characters as fit, zero-terminated at size - 1, and the size returned.
            while (written < size - 1) fileName[written++] = 0;
            fileName[size - 1] = 0;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        for (size_t k = 0; k < n; ++k) fileName[written++] = units[k];
    }
    fileName[written] = 0;
    return written;
}
