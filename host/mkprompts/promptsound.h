// The sound of one prompt: a tone in the prompt's own pattern, or the sentence spoken by
// espeak-ng, as the bytes of a WAV file; and whether bytes already there are a prompt the
// unit's player accepts.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "promptvoices.h"

namespace mkprompts {

// True when the bytes are a WAV file the unit's player accepts, with at least one sample, and
// no longer than the player's prompt limit.
bool isPlayableWav(const std::vector<uint8_t>& bytes);

// Two rising notes for the first prompt, one for the second, 16 kHz mono.
std::vector<uint8_t> toneWav(unsigned prompt);

bool espeakInstalled();
// Has espeak-ng speak the prompt's sentence into wavPath (a file in a private folder of the
// program's own). False when it cannot or is stopped by a stop signal (common/stopsignals.h),
// which also ends a running espeak-ng.
bool speak(const PromptVoice& voice, unsigned prompt, const std::string& wavPath);

}  // namespace mkprompts
