// The same-moment ratio of a case and its peer. A shared machine changes speed by up to two times
// within a fraction of a second, so that the medians of two cases run seconds apart can land in
// different states of the machine and their ratio be off by as much. Here the two run in
// alternating slices of about a millisecond each, in turn first and second, and each pair of
// neighbouring slices gives one ratio: a pair sees one state of the machine far more often than
// not, and the median over the pairs is the ratio of the two cases at the same moment.
//
// A case's speed also depends on where its data happen to lie (the same copy runs at two speeds
// from one set of buffers to the next), so both cases are built anew every few pairs: the pairs
// sample many placements, as the repetitions of a Google Benchmark run do.
//
// Only cases within this process are paired. Between processes, alternating changes what is
// measured: while evmd and its peers live beside it, the raw socket's ping-pong runs twice as fast
// as alone (its processes wake on processors kept awake), so those rows keep their own runs.
#pragma once

#include <vector>

#include "benchcase.h"

namespace bench {

struct PairedRatio {
    int pairs = 0;                  // 0 when either case was not ready
    double median = 0;              // of ours / peer over the pairs
    double low = 0, high = 0;       // the 10th and the 90th percentile of the ratios
    double oursNs = 0, peerNs = 0;  // median time per operation over the slices
};

struct PairedOptions {
    double sliceNs = 1e6;  // the time the slower case takes in one slice
    int pairs = 301;
    int pairsPerBuild = 25;  // pairs between two builds of the cases
};

// Builds both cases, finds an operation count for the slices, and runs the pairs, building the
// cases anew (and warming them up with one slice each) every pairsPerBuild pairs.
PairedRatio measurePaired(const CaseFactory& ours, const CaseFactory& peer,
                          const PairedOptions& options);

}  // namespace bench
