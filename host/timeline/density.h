// Events counted into equal slices of the axis, for lanes that hold too many events to draw one
// by one (a capture of a busy bus): the page draws each slice as a bar of its count.
#pragma once

#include <stddef.h>

#include <vector>

#include "flowmodel.h"

namespace timeline {

struct DensityBin {
    Micros start = 0;
    Micros end = 0;
    std::vector<unsigned> counts;  // per category
    unsigned total = 0;
};

class Density {
public:
    // bins slices of [0, length] (at least one), each counting categories categories.
    Density(Micros length, size_t bins, size_t categories);
    // An event before the axis counts in the first slice, one after it in the last.
    void add(Micros at, size_t category);
    const std::vector<DensityBin>& bins() const { return m_bins; }
    // The largest total of a slice.
    unsigned highest() const { return m_highest; }

private:
    Micros m_length;
    std::vector<DensityBin> m_bins;
    unsigned m_highest = 0;
};

}  // namespace timeline
