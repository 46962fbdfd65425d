// The time axis of the page: where a moment falls in the drawing, and the ticks with their
// labels. The page's script does the same on zoom; both use these steps and labels.
#pragma once

#include <string>
#include <vector>

#include "flowmodel.h"

namespace timeline {

struct AxisScale {
    double left = 0;   // x of the axis's origin
    double width = 1;  // the axis's length in the drawing
    Micros from = 0;   // the span shown
    Micros to = 1;

    double x(Micros at) const;
};

struct AxisTick {
    Micros at = 0;
    std::string label;  // "0.5 s"
};

// The step between ticks for a span: 1, 2 or 5 times a power of ten microseconds, the smallest
// that gives at most eight steps.
Micros tickStep(Micros span);
// The ticks from the first multiple of the step at or after from up to to.
std::vector<AxisTick> ticksOf(Micros from, Micros to);
// A tick's label with as many decimals as the step needs: "2 s", "0.5 s", "0.25 s", "1.005 s".
std::string tickLabel(Micros at, Micros step);

}  // namespace timeline
