/*
 * Maps moments linearly onto the drawing and picks round tick positions, whose labels carry just
 * the decimals that the step needs.
 */
#include "axisscale.h"

#include <stdio.h>

namespace timeline {

double AxisScale::x(Micros at) const {
    const Micros span = to > from ? to - from : 1;
    return left + static_cast<double>(at - from) * width / static_cast<double>(span);
}

Micros tickStep(Micros span) {
    if (span < 1) span = 1;
    for (Micros power = 1;; power *= 10) {
        for (Micros factor : {1, 2, 5}) {
            const Micros step = power * factor;
            if (span / step <= 8) return step;
        }
    }
}

std::vector<AxisTick> ticksOf(Micros from, Micros to) {
    const Micros step = tickStep(to - from);
    std::vector<AxisTick> ticks;
    // Integer division cuts towards zero, so rounding up to a multiple takes a different form for
    // each sign: with a step of 200000, from 300000 starts at 400000 and from -300000 at -200000.
    Micros at = from >= 0 ? (from + step - 1) / step * step : -((-from) / step * step);
    for (; at <= to; at += step) ticks.push_back(AxisTick{at, tickLabel(at, step)});
    return ticks;
}

std::string tickLabel(Micros at, Micros step) {
    int decimals = 0;
    for (Micros unit = 1000000; decimals < 6 && step % unit != 0; unit /= 10) ++decimals;
    char text[48];
    snprintf(text, sizeof text, "%.*f s", decimals, static_cast<double>(at) / 1e6);
    return text;
}

}  // namespace timeline
