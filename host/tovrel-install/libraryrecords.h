// The library's debugger output on the installer's console: one record per line as it comes,
// each noted by the flow's progress first, so that the status line under it already shows its
// effect. Under a call-stack dump, once it has ended, the installer says where each of its frames
// lies (stackframes.h).
#pragma once

#include "platform/host.h"

// A debugger sink for platform::setDebugSink.
void onLibraryRecord(void* context, platform::DebugChannel channel, const WCHAR* text);
// After the library's last call, before it is unloaded: the frames of a dump that its output
// ended with.
void endLibraryRecords();
