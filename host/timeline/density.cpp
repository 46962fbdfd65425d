/*
 * Sorts timed events into equal slices, by category and in total, and keeps the largest slice
 * total up to date so that bars can be scaled to it.
 */
#include "density.h"

namespace timeline {

Density::Density(Micros length, size_t bins, size_t categories)
    : m_length(length > 0 ? length : 1), m_bins(bins > 0 ? bins : 1) {
    const long long count = static_cast<long long>(m_bins.size());
    for (long long i = 0; i < count; ++i) {
        DensityBin& bin = m_bins[static_cast<size_t>(i)];
        // Multiplying before dividing makes each end the next start: a length of 10 in 3 slices
        // gives 0-3, 3-6 and 6-10.
        bin.start = m_length * i / count;
        bin.end = m_length * (i + 1) / count;
        bin.counts.assign(categories, 0);
    }
}

void Density::add(Micros at, size_t category) {
    const long long count = static_cast<long long>(m_bins.size());
    // Only a first guess: a double avoids overflow in the product but may round across a boundary.
    long long index = at <= 0 ? 0
                              : static_cast<long long>((static_cast<double>(at) * count) /
                                                       static_cast<double>(m_length));
    if (index >= count) index = count - 1;
    // A slice's own bounds decide, so that an event on a boundary is counted where it is drawn.
    while (index > 0 && at < m_bins[static_cast<size_t>(index)].start) --index;
    while (index + 1 < count && at >= m_bins[static_cast<size_t>(index)].end) ++index;
    DensityBin& bin = m_bins[static_cast<size_t>(index)];
    if (category < bin.counts.size()) ++bin.counts[category];
    ++bin.total;
    if (bin.total > m_highest) m_highest = bin.total;
}

}  // namespace timeline
