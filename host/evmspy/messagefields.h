// The decoded fields of a message for evmspy --json, under the names that the Wireshark dissector
// of the tree (wireshark/tovrel-evm.lua) gives them, so that a field is called alike in a JSON
// line and in a display filter: {"evm.event_id":104000,...,"evm.vr.result":76247}.
//
// The names are the dissector's, flat, with their "evm." prefix. Numbers are JSON numbers (the
// dissector's signed fields signed, its hexadecimal ones in decimal all the same), texts JSON
// strings up to their first null character, byte fields lower-case hex. The fields that the
// dissector may add several times (the perform-interaction request's grammar identifiers and
// help items) are arrays, empty when there are none. The header's and the addressing block's
// fields are there for every message that holds them; the payload's only for a message of a
// known kind that holds its kind's payload whole and ends in its magic word (evmspy's "text"),
// none for one that is refused or malformed.
#pragma once

#include <stddef.h>

#include <string>

namespace evmspy {

// The object, braces included, for a message of length bytes as received.
std::string jsonFields(const unsigned char* bytes, size_t length);

}  // namespace evmspy
