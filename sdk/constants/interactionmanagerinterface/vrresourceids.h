// The identifiers and values of the VR resource messages: the request and the release that a
// client sends to the interaction manager, and its answer. Plain values over the platform's
// types, so that programs that read these messages without the framework's code use these
// definitions too; the accessor classes take theirs from here.
#pragma once

#include "platform/types.h"

namespace VrResourceIds {

// VrResourceControlMessageAccessor: its type identifier and payload identifier (the type
// identifier << 8), and the two values of its vrResourceControl field.
const DWORD CONTROL_TYPE_ID = 0x70071;
const DWORD CONTROL_PAYLOAD_ID = CONTROL_TYPE_ID << 8;
const DWORD VR_RESOURCE_REQUEST = 77247;  // asks for the VR audio resource
const DWORD VR_RESOURCE_RELEASE = 77248;  // gives it back

// VrResourceResultMessageAccessor: the same, and the only vrResourceResult that grants.
const DWORD RESULT_TYPE_ID = 0x70070;
const DWORD RESULT_PAYLOAD_ID = RESULT_TYPE_ID << 8;
const DWORD VR_RESOURCE_GRANTED = 76247;

}  // namespace VrResourceIds
