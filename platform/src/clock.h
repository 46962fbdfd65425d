// The platform's one clock, shared by Sleep, GetTickCount and the timed waits of the queue and
// event-manager code. On the virtual clock time stands still until advanced; a wait that would
// block advances it by its time limit instead of blocking. A host program that is stopping turns
// it on for good (platform::endPauses); the test hooks switch it on and off
// (platform::useVirtualClock).
#pragma once

#include "platform/types.h"

namespace platform {
namespace detail {

// Milliseconds since the platform started, on whichever clock is on; never goes backwards,
// also across switching the virtual clock on and off.
unsigned long long nowMs();
// True while the virtual clock is on.
bool isVirtual();
// Moves the virtual clock on by a wait's time limit (what a timed wait that would block does
// on the virtual clock); does nothing on the real clock.
void advanceVirtual(DWORD milliseconds);
// Milliseconds of the host's monotonic clock, for real deadlines (poll time-outs) whatever
// clock is on.
unsigned long long realMs();

}  // namespace detail
}  // namespace platform
