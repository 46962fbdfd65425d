// The prompt set under the unit root, which the library plays: made by mkprompts as a child
// process when the root holds none yet.
#pragma once

#include <string>

// 0 when root/UserData/Tovrel holds a prompt set, or mkprompts made one there; otherwise the
// exit status (66 no prompt set, 70 no thread to read mkprompts) with the reason in *error.
int preparePrompts(const std::string& root, bool trustRoot, std::string* error);
