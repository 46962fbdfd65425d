// A bus message as the installer's timeline shows it, from its bytes alone: its kind, its route,
// its text and the part it plays in the exchange with the interaction manager. The installer
// runs none of the framework's code (the library's own framework sits in the same process and
// logs to the same debugger output), so the kinds of the flow are decoded here from their fixed
// layouts: the VR resource request, release and result, the session status, the push-to-talk
// override and the revocation get their accessors' text forms; the other kinds are named.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "timeline/flowmodel.h"

// Fills everything but the mark's time.
timeline::BusMark busMarkOf(const uint8_t* message, size_t length);
