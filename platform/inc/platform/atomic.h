// 32-bit atomic operations; each returns the new value.
#pragma once

#include "platform/types.h"

PLATFORM_API LONG InterlockedIncrement(LONG volatile* value);
PLATFORM_API LONG InterlockedDecrement(LONG volatile* value);
// Adds and returns the new value (the unit's callers rely on the new value).
PLATFORM_API LONG InterlockedAdd(LONG volatile* value, LONG addend);
