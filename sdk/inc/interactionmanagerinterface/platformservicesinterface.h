// Types of the unit's platform-services interface that the interaction-manager messages carry.
#pragma once

#include "platform/types.h"

struct PlatformServicesInterface {
    // The activity on whose behalf a resource is asked or an interaction runs.
    typedef WORD TActivity;
};

// The activity identifier when no activity applies.
const PlatformServicesInterface::TActivity ACTIVITY_NONE = 0xFFFF;
