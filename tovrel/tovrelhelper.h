// The operations of the post-update prompt: the localized prompt path, the wave route, the
// playback of one prompt file, and the notification sequence that Install_Exit runs. Free
// functions grouped under one name; their log texts begin with "TovrelHelper:: ".
#pragma once

#include "platform/types.h"

namespace TovrelHelper {

// Writes the unit path of prompt promptId in the unit's current language (read anew at each
// call; English (United Kingdom) for a language without prompts) into pszFileName, a buffer of
// MAX_PATH (260) characters. Does not look at the file. Always true except for a null buffer.
bool getLocalizedPromptFileName(WCHAR* pszFileName, unsigned int promptId);

// Resets and then connects the wave output's route to the speakers' sink; true when the route
// service answers 0 or 13 to the connect call.
bool connectWaveRoute();

// Connects the route and plays the wave file at the zero-terminated unit path, returning when
// it has played; failures are logged, not returned.
void playWavFile(const WCHAR* pszFileName);

// Tells the user by two spoken prompts that the update has been installed, while holding the
// VR audio resource. Returns when the sequence has ended, successfully or not.
void notifyUser();

}  // namespace TovrelHelper
