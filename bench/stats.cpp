// Order statistics of the suite's times and ratios (see stats.h).
#include "stats.h"

#include <algorithm>

namespace bench {

// Sorts its own copy, so the caller's order stays. For 1, 2, 4, 10 the result is (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 makes the cast round to nearest: 301 values at 0.1 give 30.5, so index 30.
    const double rank = fraction * static_cast<double>(values.size() - 1) + 0.5;
    return values[std::min(values.size() - 1, static_cast<size_t>(rank))];
}

}  // namespace bench
