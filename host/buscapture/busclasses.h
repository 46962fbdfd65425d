// The event classes that a watch of the whole bus subscribes to: every class of the framework's
// messages (100 to 130) and class 166, the VR pop-up's. What evmspy watches without --class and
// what tovrel-install --write records.
#pragma once

#include <stdint.h>

#include <vector>

namespace buscapture {

// In ascending order.
std::vector<uint32_t> wholeBusClasses();

}  // namespace buscapture
