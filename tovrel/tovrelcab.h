// The entry module of the setup library, TovrelCab: the library entry routine and the four
// setup functions that the cabinet installer calls by name (the only exports of libtovrel.so).
#pragma once

#include "platform/setup.h"
#include "platform/types.h"

// The library entry routine: logs process attach and detach and switches thread notifications
// off at attach. Always TRUE. The module handle is not kept.
BOOL DllMain(HANDLE hModule, DWORD dwReason, LPVOID lpReserved);

#define TOVREL_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

// Nothing to do before the installation: continue.
TOVREL_SETUP_EXPORT codeINSTALL_INIT Install_Init(HWND hwndParent, BOOL fFirstCall,
                                                  BOOL fPreviouslyInstalled, LPCTSTR pszInstallDir);
// After the installation: tells the user that the update is in place; always done.
TOVREL_SETUP_EXPORT codeINSTALL_EXIT Install_Exit(HWND hwndParent, LPCTSTR pszInstallDir,
                                                  WORD cFailedDirs, WORD cFailedFiles,
                                                  WORD cFailedRegKeys, WORD cFailedRegVals,
                                                  WORD cFailedShortcuts);
// Nothing to do around a removal: continue, done.
TOVREL_SETUP_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND hwndParent, LPCTSTR pszInstallDir);
TOVREL_SETUP_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND hwndParent);
