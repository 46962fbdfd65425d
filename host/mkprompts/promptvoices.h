// What each prompt says in each language of the prompt set, and the espeak-ng voice that says
// it. The language codes themselves come from the setup library's language table.
#pragma once

#include <string>
#include <vector>

namespace mkprompts {

struct PromptVoice {
    const char* code;       // ENU, ENG, ...
    const char* voice;      // espeak-ng voice name
    const char* installed;  // prompt 99054: the update has been installed
    const char* ready;      // prompt 99052: the system is ready
};

// The language codes of the prompt set, each once, in the order of the language table.
std::vector<std::string> promptCodes();
// The voice and texts of a code; null for a code without them.
const PromptVoice* promptVoiceOf(const std::string& code);

}  // namespace mkprompts
