// Order statistics of the suite's times and ratios.
#pragma once

#include <vector>

namespace bench {

// The middle value (the mean of the two middle ones for an even count); -1 for no values, which
// the rows print as a case that did not run.
double median(std::vector<double> values);

// The value below which the fraction of values lies (nearest rank on the sorted values); 0 for no
// values.
double percentile(std::vector<double> values, double fraction);

}  // namespace bench
