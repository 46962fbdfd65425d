// The library's debugger output on the installer's console: one record per line as it comes,
// each noted by the flow's progress first, so that the status line under it already shows its
// effect.
#pragma once

#include "platform/host.h"

// A debugger sink for platform::setDebugSink.
void onLibraryRecord(void* context, platform::DebugChannel channel, const WCHAR* text);
