// Where the installer finds the setup library and the programs it starts: beside itself, so that
// an installed tree works under any prefix (PREFIX/bin/tovrel-install loads
// PREFIX/<libdir>/tovrel/libtovrel.so and starts PREFIX/bin/imsim and PREFIX/bin/mkprompts) and a
// build tree uses its own. A build tree is known by the file tovrel-build-tree that the build
// writes into host/, the folder above each program's own; nothing that is installed names the
// build tree.
#pragma once

#include <string>

namespace programfiles {

// The folder that holds the running program (its path from /proc/self/exe, links resolved);
// empty with the reason in *error when it cannot be read.
std::string ownFolder(std::string* error);

// The setup library and a program that the installer starts (imsim, mkprompts), as found from
// the installer's own folder; empty with the reason in *error when that folder is unknown.
std::string setupLibrary(std::string* error);
std::string program(const std::string& name, std::string* error);

}  // namespace programfiles
