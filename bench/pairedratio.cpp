// The same-moment ratio of a case and its peer (see pairedratio.h).
#include "pairedratio.h"

#include <time.h>

#include <algorithm>

#include "stats.h"

namespace bench {

namespace {

// Nanoseconds on the monotonic clock, which setting the wall clock does not move; only differences
// between two readings mean anything. A double holds whole nanoseconds exactly up to 2^53, about
// 104 days.
double nowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double timeSlice(Case& c, long n) {
    const double start = nowNs();
    c.run(n);
    return nowNs() - start;
}

}  // namespace

PairedRatio measurePaired(const CaseFactory& oursFactory, const CaseFactory& peerFactory,
                          const PairedOptions& options) {
    PairedRatio result;
    if (!oursFactory || !peerFactory || options.pairs <= 0) return result;
    std::unique_ptr<Case> ours, peer;
    // The old cases go first, so that the new ones may take their place.
    auto build = [&] {
        ours.reset();
        peer.reset();
        ours = oursFactory();
        peer = peerFactory();
        // The order matters: ready() is asked only once both pointers are known to be set.
        return ours && peer && ours->ready() && peer->ready();
    };
    if (!build()) return result;

    // The operation count at which the slower of the two fills a slice.
    long n = 1;
    for (;;) {
        const double slowest = std::max(timeSlice(*ours, n), timeSlice(*peer, n));
        if (slowest >= options.sliceNs || n >= (1L << 40)) break;
        // Example with a 1e6 ns slice and 1,000 ns per operation: n goes 1, 16, 256 under the cap
        // of 16, then 256 * 3.9 gives 1,000. The n + 1 keeps the loop moving where truncation
        // would not: n = 1 at scale 1.5 would stay 1.
        const double scale = slowest > 0 ? options.sliceNs / slowest : 16;
        n = std::max(n + 1, static_cast<long>(static_cast<double>(n) * std::min(scale, 16.0)));
    }

    std::vector<double> ratios, oursTimes, peerTimes;
    const int perBuild = std::max(1, options.pairsPerBuild);
    for (int pair = 0; pair < options.pairs; ++pair) {
        if (pair % perBuild == 0) {
            // Pair 0 uses the cases that found n. A failed rebuild ends the run, but the pairs
            // taken so far still count.
            if (pair > 0 && !build()) break;
            timeSlice(*ours, n);
            timeSlice(*peer, n);
        }
        double oursTime, peerTime;
        if (pair % 2 == 0) {
            oursTime = timeSlice(*ours, n);
            peerTime = timeSlice(*peer, n);
        } else {
            peerTime = timeSlice(*peer, n);
            oursTime = timeSlice(*ours, n);
        }
        // No ratio can be formed, so the whole pair is dropped and result.pairs may end below
        // options.pairs.
        if (peerTime <= 0) continue;
        ratios.push_back(oursTime / peerTime);
        oursTimes.push_back(oursTime / static_cast<double>(n));
        peerTimes.push_back(peerTime / static_cast<double>(n));
    }
    result.pairs = static_cast<int>(ratios.size());
    result.median = median(ratios);
    result.low = percentile(ratios, 0.1);
    result.high = percentile(ratios, 0.9);
    result.oursNs = median(oursTimes);
    result.peerNs = median(peerTimes);
    return result;
}

}  // namespace bench
