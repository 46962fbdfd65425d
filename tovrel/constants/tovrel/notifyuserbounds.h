// The timings of the notification sequence that its installer shows: the pause before its
// request, and the bounds of its wait for the interaction manager's answer. Without the bounds
// an installer would wait forever for an interaction manager that never answers or an event
// manager that is gone.
#pragma once

#include "platform/types.h"

namespace TovrelHelper {

// The sequence pauses this long after subscribing, before it publishes its request.
const DWORD kPauseBeforeRequestMs = 2000;
// No answer this long after the request was published ends the wait.
const DWORD kAnswerTimeoutMs = 30000;
// This many failed reads in a row end the wait; a 100 ms pause separates each from the next,
// so with the event manager gone the wait ends about 4.9 s after the request.
const unsigned int kMaxFailedReadsInARow = 50;

}  // namespace TovrelHelper
