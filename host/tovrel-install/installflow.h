// The two runs of the installer: the install flow (the bus, the installer's watch of it, the
// interaction-manager peer, Install_Init and Install_Exit, then the summary) and the uninstall
// (Uninstall_Init and Uninstall_Exit, then their results). Each returns the exit status.
#pragma once

#include <string>

#include "options.h"

int install(const InstallerOptions& options, const std::string& libraryPath);
int uninstall(const std::string& libraryPath);
