// The ALSA device the installer plays on: --device, else $TOVREL_ALSA_DEVICE, else ALSA's
// "default". A device named either way is opened once before the flow, so that a name that does
// not open is refused at once with ALSA's reason instead of leaving the prompts unheard.
#pragma once

#include "options.h"

// Sets the device up for the sinks that use it (auto, alsa); the exit status: kExitDone, or 69
// (said on the console) when the named device does not open or the build has no ALSA.
int chooseAlsaDevice(const InstallerOptions& options);
