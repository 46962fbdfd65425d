// The setup library loaded and unloaded (see setuplibrary.h).
#include "setuplibrary.h"

#include <dlfcn.h>

#include "console.h"

bool SetupLibrary::load(const std::string& path) {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a reason and not a later setup call; RTLD_LOCAL keeps its symbols from serving objects
    // loaded after it.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror names the path and gives the reason in the C library's words.
        console::error(std::string("cannot load ") + dlerror());
        return false;
    }
    installInit = reinterpret_cast<pfnINSTALL_INIT>(dlsym(m_handle, "Install_Init"));
    installExit = reinterpret_cast<pfnINSTALL_EXIT>(dlsym(m_handle, "Install_Exit"));
    uninstallInit = reinterpret_cast<pfnUNINSTALL_INIT>(dlsym(m_handle, "Uninstall_Init"));
    uninstallExit = reinterpret_cast<pfnUNINSTALL_EXIT>(dlsym(m_handle, "Uninstall_Exit"));
    if (!installInit || !installExit || !uninstallInit || !uninstallExit) {
        console::error(path +
                       " lacks a setup export (Install_Init, Install_Exit, "
                       "Uninstall_Init, Uninstall_Exit)");
        // The handle stays set on this path: unload(), at the latest from the destructor, closes
        // it.
        return false;
    }
    return true;
}

void SetupLibrary::unload() {
    if (m_handle) dlclose(m_handle);
    // Cleared so that the destructor's call after an explicit unload() closes nothing twice.
    m_handle = nullptr;
}

const WCHAR* installFolder() { return reinterpret_cast<const WCHAR*>(u"\\Program Files\\Tovrel"); }
