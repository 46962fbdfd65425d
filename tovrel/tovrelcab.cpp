// TovrelCab: the library entry routine and the setup functions. Only Install_Exit does work;
// the installer's arguments are never read and the results are constant.
#include "tovrel/tovrelcab.h"

#include <type_traits>

#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/module.h"
#include "tovrel/tovrelhelper.h"

// The exports must keep the installer's signatures exactly.
static_assert(std::is_same<decltype(&Install_Init), pfnINSTALL_INIT>::value, "Install_Init");
static_assert(std::is_same<decltype(&Install_Exit), pfnINSTALL_EXIT>::value, "Install_Exit");
static_assert(std::is_same<decltype(&Uninstall_Init), pfnUNINSTALL_INIT>::value, "Uninstall_Init");
static_assert(std::is_same<decltype(&Uninstall_Exit), pfnUNINSTALL_EXIT>::value, "Uninstall_Exit");

BOOL DllMain(HANDLE hModule, DWORD dwReason, LPVOID) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        CORE_LOG_INFO(core::log::defaultLogger(),
                      CORE_WTEXT("TovrelCab:: DllMain DLL_PROCESS_ATTACH...\r\n"));
        // The library has nothing to do per thread.
        DisableThreadLibraryCalls(static_cast<HMODULE>(hModule));
        break;
    case DLL_PROCESS_DETACH:
        CORE_LOG_INFO(core::log::defaultLogger(),
                      CORE_WTEXT("TovrelCab:: DllMain DLL_PROCESS_DETACH...\r\n"));
        break;
    default: break;
    }
    return TRUE;
}

codeINSTALL_INIT Install_Init(HWND, BOOL, BOOL, LPCTSTR) { return codeINSTALL_INIT_CONTINUE; }

codeINSTALL_EXIT Install_Exit(HWND, LPCTSTR, WORD, WORD, WORD, WORD, WORD) {
    CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("TovrelCab:: install_exit: entering..."));
    TovrelHelper::notifyUser();
    CORE_LOG_INFO(core::log::defaultLogger(), CORE_WTEXT("TovrelCab:: install_exit: leaving..."));
    return codeINSTALL_EXIT_DONE;
}

codeUNINSTALL_INIT Uninstall_Init(HWND, LPCTSTR) { return codeUNINSTALL_INIT_CONTINUE; }

codeUNINSTALL_EXIT Uninstall_Exit(HWND) { return codeUNINSTALL_EXIT_DONE; }
