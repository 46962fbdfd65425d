// The setup library on the bus: its own address, the address of the interaction manager it sends
// to, and the activity it names in its request for the VR bus. Plain values over the platform's
// types, so that the host programs that play its peers and the tests use these definitions too.
#pragma once

#include "platform/types.h"

namespace TovrelHelper {

// Group id in bits 31-16, peer id in bits 15-0: the system is 4.1, the interaction manager 7.9.
const DWORD ADDRESS_TOVREL = 0x40001;
const DWORD ADDRESS_INTERACTION_MANAGER = 0x70009;

// The activity of the request for the VR bus; the release names no activity (ACTIVITY_NONE).
const WORD VR_REQUEST_ACTIVITY = 67;

}  // namespace TovrelHelper
