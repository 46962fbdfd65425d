// The suite's side-by-side report: every benchmark program runs its cases under Google Benchmark,
// keeps the time per operation of each case (the median over the repetitions), and ends with a
// table in which each row sets a case of ours against its peer from the same run, as the ratio of
// their times, next to the target the row has to meet.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "pairedratio.h"

namespace bench {

// One row of the closing table. With a peer, the row is met when ours / peer (times per
// operation) is at most maxRatio, and a maxRatio of 0 makes it a row for information, without a
// target; without a peer (an absolute row), it is met when ours in nanoseconds is at most
// maxRatio.
struct Comparison {
    const char* what;
    const char* ours;  // benchmark name of our case
    const char* peer;  // benchmark name of the peer's case, or null
    double maxRatio;
    const char* target;  // the target as a reader would say it
};

// Keeps the real time per iteration of every case while printing as the console reporter does.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    explicit CollectingReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    // The median time per iteration of a case in nanoseconds; negative when it did not run.
    double nanoseconds(const std::string& name) const;

private:
    std::map<std::string, std::vector<double> > m_times;
};

// The table header and one row; ok < 0 prints "n/a" in the last column.
void printTableHeader(const char* title);
void printRow(const std::string& what, const std::string& ours, const std::string& peer,
              const std::string& ratio, const std::string& target, int ok);
// Text of a time in the unit that reads best (ns, us, ms).
std::string formatTime(double nanoseconds);
std::string formatNumber(double value, int decimals);

// Runs the registered benchmarks, by default the given number of repetitions each in a random
// interleaving of all cases, then the same-moment pairs (pairedratio.h) of every row whose two
// cases are registered with registerCase and ran (a filter leaves the others out;
// --same_moment_pairs=N sets their number, 0 none), and prints the table of the comparisons. A
// row's same-moment ratio decides it where there is one. Returns the number of rows that missed
// their target.
int runAndCompare(int argc, char** argv, const char* title,
                  const std::vector<Comparison>& comparisons, int repetitions);

}  // namespace bench
