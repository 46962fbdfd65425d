// The unit's current user-interface language.
#pragma once

#include "platform/types.h"

// The current locale identifier: the Windows language identifier in the low 16 bits (for
// example 0x0409 for English (United States)); the upper bits may hold a sort identifier.
// Read anew at every call.
PLATFORM_API LCID GetUserDefaultLCID();
PLATFORM_API LANGID GetUserDefaultUILanguage();
