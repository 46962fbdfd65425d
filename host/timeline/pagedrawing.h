// The drawing of the page: one inline SVG element with the time axis on top and a lane under it
// for each of the model's lanes (see pagewriter.h).
#pragma once

#include <string>

#include "flowmodel.h"

namespace timeline {

// The drawing's size and the axis's place in it (the script reads them from the element too).
const double kDrawingWidth = 1280;
const double kAxisLeft = 210;
const double kAxisWidth = 1040;
const double kAxisTop = 24;

std::string drawingOf(const FlowModel& model);

}  // namespace timeline
