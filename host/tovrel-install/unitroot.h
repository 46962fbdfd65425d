// The unit's file system under the root of the run: the user's own default root made on first
// use, a root given on the command line used only when it is there, either refused when others
// control it (unless the caller trusts it), and the folders the library writes into made below
// it without following a link.
#pragma once

#include <string>

// Makes each missing folder of path; false with the failing folder and the reason in *error.
bool makeDirectories(const std::string& path, std::string* error);

// The root of a run that names none, one per user: $XDG_STATE_HOME/tovrel/unit-root, or
// ~/.local/state/tovrel/unit-root when XDG_STATE_HOME is not set or not an absolute path (the
// home from $HOME, else the user database). Empty with the reason in *error when there is no
// home to put it in.
std::string defaultUnitRoot(std::string* error);

// 0 when the root is ready; otherwise the exit status, the reason said on the console. A given
// root must exist (66 when it does not or cannot be read); the default one is made, each
// missing folder 0700 and nothing followed through a link (73 when it cannot be). 73 a folder
// below it cannot be made, 77 the root is not trusted.
int prepareUnitRoot(const std::string& root, bool given, bool trustRoot);
