// The real monotonic clock, for the bounds of the waits on other processes (which the virtual
// clock does not reach).
#pragma once

namespace evmdtest {

// Milliseconds of the monotonic clock.
long long nowMs();

}  // namespace evmdtest
