// The side-by-side report of the benchmark programs (see benchreport.h).
#include "benchreport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "stats.h"

namespace bench {

// The base class hands runs over in groups, so samples build up in m_times across calls, and
// nanoseconds() takes their median only when asked.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // With repetitions Google Benchmark also passes aggregate rows such as mean and stddev.
        // Letting them in would mix derived figures with the raw samples the median is taken from.
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        // The adjusted time is per iteration in the run's own unit and the multiplier is that
        // unit's count per second, so 2.5 us becomes 2.5 / 1e6 * 1e9 = 2500 ns.
        const double ns =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        // The key is built from function name and arguments alone, so all repetitions of a case
        // share one entry. Comparison::ours and Comparison::peer must be spelled the same way, for
        // example "name/64".
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        m_times[name].push_back(ns);
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
}

// An entry exists only once a sample has been pushed, so median() never gets an empty list here. A
// case whose every run failed has no entry and also yields -1.
double CollectingReporter::nanoseconds(const std::string& name) const {
    auto found = m_times.find(name);
    if (found == m_times.end()) return -1;
    return median(found->second);
}

std::string formatNumber(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Milliseconds run on up to 10 s, so 1.5e9 ns reads "1500.00 ms" while 1.2e10 ns reads "12.00 s".
// The negative check comes first because -1 would otherwise pass as a time below 10 ns.
std::string formatTime(double ns) {
    if (ns < 0) return "not run";
    if (ns < 10) return formatNumber(ns, 2) + " ns";
    if (ns < 1e3) return formatNumber(ns, 1) + " ns";
    if (ns < 1e6) return formatNumber(ns / 1e3, 1) + " us";
    if (ns < 1e10) return formatNumber(ns / 1e6, 2) + " ms";
    return formatNumber(ns / 1e9, 2) + " s";
}

void printTableHeader(const char* title) {
    printf("\n%s\n\n", title);
    printf("| What | Ours | Peer | Ours/peer | Target | Met |\n");
    printf("|---|---|---|---|---|---|\n");
    fflush(stdout);
}

void printRow(const std::string& what, const std::string& ours, const std::string& peer,
              const std::string& ratio, const std::string& target, int ok) {
    printf("| %s | %s | %s | %s | %s | %s |\n", what.c_str(), ours.c_str(), peer.c_str(),
           ratio.c_str(), target.c_str(),
           ok < 0 ? "n/a"
           : ok   ? "yes"
                  : "NO");
    fflush(stdout);
}

namespace {

// Colours on a terminal only, as Google Benchmark's own reporter does, and as its
// --benchmark_color flag (the last one given) says: the kept output of the suite is read as text.
benchmark::ConsoleReporter::OutputOptions outputOptionsFor(const std::vector<char*>& arguments) {
    static const char kFlag[] = "--benchmark_color=";
    const bool terminal = isatty(fileno(stdout)) != 0;
    bool colour = terminal;
    // The loop does not stop at the first match, which is what lets the last flag win. "auto" goes
    // back to the terminal test, even after an earlier flag forced a colour.
    for (const char* argument : arguments) {
        if (argument == nullptr || strncmp(argument, kFlag, sizeof kFlag - 1) != 0) continue;
        const char* value = argument + sizeof kFlag - 1;
        if (strcmp(value, "auto") == 0) {
            colour = terminal;
        } else {
            colour =
                strcmp(value, "false") != 0 && strcmp(value, "no") != 0 && strcmp(value, "0") != 0;
        }
    }
    return colour ? benchmark::ConsoleReporter::OO_Defaults
                  : benchmark::ConsoleReporter::OO_Tabular;
}

// Takes --same_moment_pairs=N out of the arguments; the default when it is not there.
int takeSameMomentPairs(std::vector<char*>& arguments, int pairs) {
    // The flag has to leave the list because Google Benchmark does not know it and runAndCompare
    // stops on unrecognised arguments. When it is given several times the last value holds, and
    // text that is no number counts as 0, which turns the pairs off.
    static const char kFlag[] = "--same_moment_pairs=";
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (*it != nullptr && strncmp(*it, kFlag, sizeof kFlag - 1) == 0) {
            pairs = atoi(*it + sizeof kFlag - 1);
            it = arguments.erase(it);
        } else {
            ++it;
        }
    }
    return pairs;
}

}  // namespace

int runAndCompare(int argc, char** argv, const char* title,
                  const std::vector<Comparison>& comparisons, int repetitions) {
    // The repetitions of every case run in a random interleaving with those of all the others,
    // so that ours and its peer see the same drift of a shared machine, and the median counts.
    // The defaults go right after the program's name: a later flag on the command line wins.
    std::vector<char*> arguments(argv, argv + argc);
    static char programName[] = "bench";
    // The insertions below go to begin() + 1, which needs at least one element in the list.
    if (arguments.empty()) arguments.push_back(programName);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitionsFlag[48];
    snprintf(repetitionsFlag, sizeof repetitionsFlag, "--benchmark_repetitions=%d", repetitions);
    arguments.insert(arguments.begin() + 1, interleave);
    arguments.insert(arguments.begin() + 2, repetitionsFlag);
    PairedOptions sameMoment;
    sameMoment.pairs = takeSameMomentPairs(arguments, sameMoment.pairs);
    // The reporter is built before Initialize has parsed the flags, so the colour choice is read
    // from the raw arguments.
    CollectingReporter reporter(outputOptionsFor(arguments));
    // The count is taken before the closing null is added, as with argv, where argv[argc] is null
    // and not counted.
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The same-moment pairs, after every case has had its own runs.
    std::vector<PairedRatio> paired(comparisons.size());
    for (size_t i = 0; i < comparisons.size(); ++i) {
        const Comparison& c = comparisons[i];
        if (c.peer == nullptr || sameMoment.pairs <= 0) continue;
        // Ours may be 0 but the peer may not, since it is the divisor; the table loop applies the
        // same test.
        if (reporter.nanoseconds(c.ours) < 0 || reporter.nanoseconds(c.peer) <= 0) continue;
        const CaseFactory ours = findCase(c.ours);
        const CaseFactory peer = findCase(c.peer);
        if (!ours || !peer) continue;
        printf("same moment: %s against %s ...", c.ours, c.peer);
        fflush(stdout);
        paired[i] = measurePaired(ours, peer, sameMoment);
        if (paired[i].pairs == 0) {
            printf(" not measured\n");
        } else {
            printf(" %s, %d pairs (10 to 90 %%: %s to %s; per operation %s and %s)\n",
                   formatNumber(paired[i].median, 2).c_str(), paired[i].pairs,
                   formatNumber(paired[i].low, 2).c_str(), formatNumber(paired[i].high, 2).c_str(),
                   formatTime(paired[i].oursNs).c_str(), formatTime(paired[i].peerNs).c_str());
        }
    }

    int missed = 0;
    printTableHeader(title);
    for (size_t i = 0; i < comparisons.size(); ++i) {
        const Comparison& c = comparisons[i];
        const double ours = reporter.nanoseconds(c.ours);
        if (c.peer == nullptr) {
            // In an absolute row maxRatio is a limit in nanoseconds, not a ratio. A case that did
            // not run gives -1, shown as "n/a" and not counted as missed.
            const int ok = ours < 0 ? -1 : ours <= c.maxRatio;
            printRow(c.what, formatTime(ours), "(absolute)", "", c.target, ok);
            if (ok == 0) ++missed;
            continue;
        }
        const double peer = reporter.nanoseconds(c.peer);
        if (ours < 0 || peer <= 0) {
            printRow(c.what, formatTime(ours), formatTime(peer), "", c.target, -1);
            continue;
        }
        const double ratio = ours / peer;
        // With medians of 120 and 100 ns the ratio is 1.20 and misses a maxRatio of 1.1, but a
        // same-moment median of 1.05 replaces it here and the row is met. The text still shows
        // both.
        double decisive = ratio;
        std::string ratioText = formatNumber(ratio, 2);
        if (paired[i].pairs > 0) {
            // The same-moment ratio decides; the ratio of the medians stays beside it.
            const PairedRatio& p = paired[i];
            decisive = p.median;
            ratioText = formatNumber(p.median, 2) + " at the same moment (" +
                        formatNumber(p.low, 2) + " to " + formatNumber(p.high, 2) + "); medians " +
                        ratioText;
        }
        const int ok = c.maxRatio > 0 ? decisive <= c.maxRatio : -1;
        printRow(c.what, formatTime(ours), std::string(c.peer) + " " + formatTime(peer), ratioText,
                 c.target, ok);
        if (ok == 0) ++missed;
    }
    benchmark::Shutdown();
    return missed;
}

}  // namespace bench
