// The bounds of the notification sequence's wait for the interaction manager's answer. Without
// them an installer would wait forever for an interaction manager that never answers or an event
// manager that is gone.
#pragma once

#include "platform/types.h"

namespace TovrelHelper {

// No answer this long after the request was published ends the wait.
const DWORD kAnswerTimeoutMs = 30000;
// This many failed reads in a row end the wait; a 100 ms pause separates each from the next,
// so with the event manager gone the wait ends about 4.9 s after the request.
const unsigned int kMaxFailedReadsInARow = 50;

}  // namespace TovrelHelper
