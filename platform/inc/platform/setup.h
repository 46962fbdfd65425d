// The setup-library interface through which the cabinet installer calls a setup library.
#pragma once

#include "platform/types.h"

// Types the calls an installer makes into a setup library before and after installing and
// uninstalling; each returns its own enum, where 0 means go on or done.
enum codeINSTALL_INIT { codeINSTALL_INIT_CONTINUE = 0, codeINSTALL_INIT_CANCEL };
// The non-zero result, 1, asks the installer to remove what it has just installed.
enum codeINSTALL_EXIT { codeINSTALL_EXIT_DONE = 0, codeINSTALL_EXIT_UNINSTALL };
enum codeUNINSTALL_INIT { codeUNINSTALL_INIT_CONTINUE = 0, codeUNINSTALL_INIT_CANCEL };
enum codeUNINSTALL_EXIT { codeUNINSTALL_EXIT_DONE = 0 };

// Can run more than once per installation; firstCall is non-zero only the first time.
typedef codeINSTALL_INIT (*pfnINSTALL_INIT)(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                            LPCTSTR installDir);
typedef codeINSTALL_EXIT (*pfnINSTALL_EXIT)(HWND parent, LPCTSTR installDir, WORD failedDirs,
                                            WORD failedFiles, WORD failedRegKeys,
                                            WORD failedRegVals, WORD failedShortcuts);
typedef codeUNINSTALL_INIT (*pfnUNINSTALL_INIT)(HWND parent, LPCTSTR installDir);
typedef codeUNINSTALL_EXIT (*pfnUNINSTALL_EXIT)(HWND parent);
