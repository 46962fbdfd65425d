// The setup library as the cabinet installer holds it: loaded with dlopen (which runs its entry
// routine), its four setup exports looked up, unloaded with dlclose.
#pragma once

#include <string>

#include "platform/setup.h"
#include "platform/types.h"

class SetupLibrary {
public:
    SetupLibrary() = default;
    ~SetupLibrary() { unload(); }
    SetupLibrary(const SetupLibrary&) = delete;
    SetupLibrary& operator=(const SetupLibrary&) = delete;

    // False when it cannot be loaded or lacks an export; the reason is said on the console.
    bool load(const std::string& path);
    void unload();

    pfnINSTALL_INIT installInit = nullptr;
    pfnINSTALL_EXIT installExit = nullptr;
    pfnUNINSTALL_INIT uninstallInit = nullptr;
    pfnUNINSTALL_EXIT uninstallExit = nullptr;

private:
    void* m_handle = nullptr;
};

// The unit folder the installer names to the setup functions.
const WCHAR* installFolder();
