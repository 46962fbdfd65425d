// The model as one self-contained HTML page: the figures and the flow's end in words at the
// top, one drawing (inline SVG) with a lane for the phases, the library's records, the bus (a
// row per party, the exchange as arrows between the library and the interaction manager) and
// the audio (each prompt as a span with its waveform), and a table of the events in time order.
// Nothing is fetched from anywhere: the style and a small script (hover, zoom) are inline.
//
// A lane with more events than kMostDrawn is drawn by density instead (a bar per slice of the
// axis), its notable events (errors, refusals, the exchange) one by one while they are few, and
// the table lists only those; so a capture of any length gives a page of bounded size.
//
// Each drawn event and each table row carries data-t (its start in microseconds since the
// origin) and, for spans, data-d (its duration); table rows also data-lane and data-kind.
#pragma once

#include <stddef.h>

#include <string>

#include "flowmodel.h"

namespace timeline {

const size_t kMostDrawn = 2000;
// Notable events drawn one by one over a lane drawn by density, and rows of the table then.
const size_t kMostNotable = 500;
const size_t kMostRows = 1000;
// The slices of a lane drawn by density.
const size_t kDensityBins = 520;

std::string pageOf(const FlowModel& model);

}  // namespace timeline
