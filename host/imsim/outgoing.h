// The bytes of what imsim sends: one message of a send entry, as the scenario describes it, with
// the line that names it ("noise: VR session status", "malformed: wrong magic word", ...).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace imsim {

// The index-th message of the entry (noise and in-turn malformations go round their kinds),
// from imsim's address to `to`. *sequence is advanced for each message whose cookie carries
// it, and the message gets the new value. *what names it for the sent line.
std::vector<uint8_t> outgoingBytes(const Outgoing& out, unsigned long index, uint32_t to,
                                   uint32_t* sequence, std::string* what);

}  // namespace imsim
