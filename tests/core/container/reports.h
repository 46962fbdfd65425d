// Test helpers for the framework's assertion reports: the exact text of a report whose line is
// not pinned, element types that count their constructions and destructions, and the fixture
// that resets those counts.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"
#include "support/frameworkfixture.h"

namespace containertest {

inline std::string regexEscaped(const std::string& text) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string result;
    for (char c : text) {
        if (special.find(c) != std::string::npos) result += '\\';
        result += c;
    }
    return result;
}

// The pattern of one whole report: "\r\n<file>(<any line>) : <KIND> COND '<cond>' failed in
// function '<function>'\r\n".
inline std::string reportPattern(const char* kind, const std::string& file,
                                 const std::string& condition, const std::string& function) {
    return "\r\n" + regexEscaped(file) + "\\([0-9]+\\) : " + kind + " COND '" +
           regexEscaped(condition) + "' failed in function '" + regexEscaped(function) + "'\r\n";
}

// The formatted debugger prints that are CORE_INTERNAL_ASSERT reports.
inline std::vector<std::string> internalReports(const testsupport::DebugCapture& capture) {
    std::vector<std::string> result;
    for (const auto& text : capture.texts(platform::DebugChannel::DebugPrint)) {
        std::string utf8 = testsupport::toUtf8(text);
        if (utf8.find("CORE_INTERNAL_ASSERT") != std::string::npos) result.push_back(utf8);
    }
    return result;
}

struct Report {
    std::string file;
    std::string condition;
    std::string function;
};

// True when the captured output holds exactly the given internal reports, in order.
inline ::testing::AssertionResult hasInternalReports(const testsupport::DebugCapture& capture,
                                                     const std::vector<Report>& expected) {
    std::vector<std::string> reports = internalReports(capture);
    if (reports.size() != expected.size()) {
        std::string all;
        for (const auto& r : reports) all += testsupport::escaped(testsupport::WFromUtf8(r)) + "\n";
        return ::testing::AssertionFailure() << "expected " << expected.size()
                                             << " internal reports, got " << reports.size() << ":\n"
                                             << all;
    }
    for (size_t i = 0; i < reports.size(); ++i) {
        std::regex pattern(reportPattern("CORE_INTERNAL_ASSERT", expected[i].file,
                                         expected[i].condition, expected[i].function));
        if (!std::regex_match(reports[i], pattern))
            return ::testing::AssertionFailure()
                   << "report " << i << " is "
                   << testsupport::escaped(testsupport::WFromUtf8(reports[i])) << "\nexpected "
                   << expected[i].file << ": '" << expected[i].condition << "' in '"
                   << expected[i].function << "'";
    }
    return ::testing::AssertionSuccess();
}

// True when the output holds one CORE_ASSERT report with this condition and function.
inline ::testing::AssertionResult hasAssertReport(const testsupport::DebugCapture& capture,
                                                  const std::string& file,
                                                  const std::string& condition,
                                                  const std::string& function) {
    std::string all = capture.all();
    std::regex pattern(reportPattern("CORE_ASSERT", file, condition, function));
    auto begin = std::sregex_iterator(all.begin(), all.end(), pattern);
    long found = std::distance(begin, std::sregex_iterator());
    if (found == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found << " matching CORE_ASSERT reports in "
                                         << testsupport::escaped(testsupport::WFromUtf8(all));
}

inline bool anyReport(const testsupport::DebugCapture& capture) {
    return capture.all().find("ASSERT COND") != std::string::npos;
}

// Counts what happens to elements of this type across all instances.
struct Counted {
    static int constructions;
    static int copies;
    static int moves;
    static int destructions;
    static void resetCounts() { constructions = copies = moves = destructions = 0; }
    static int alive() { return constructions + copies + moves - destructions; }

    int value;
    explicit Counted(int v = 0) : value(v) { ++constructions; }
    Counted(const Counted& other) : value(other.value) { ++copies; }
    Counted(Counted&& other) : value(other.value) {
        ++moves;
        other.value = -1;
    }
    Counted& operator=(const Counted&) = default;
    ~Counted() { ++destructions; }
};

inline int Counted::constructions = 0;
inline int Counted::copies = 0;
inline int Counted::moves = 0;
inline int Counted::destructions = 0;

// A fresh library load with the element counts reset and the library's global blocks counted
// from the start of the test.
class CountingTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        Counted::resetCounts();
        blocksBefore = platform::outstandingGlobalBlocks();
    }
    long blocksNow() const { return platform::outstandingGlobalBlocks() - blocksBefore; }

    long blocksBefore = 0;
};

}  // namespace containertest

// Test types get a fixed spelling in reports, whatever the host compiler prints.
#include "core/container/typename.h"
namespace core {
CORE_DEFINE_TYPE_NAME(containertest::Counted, "struct containertest::Counted");
}  // namespace core
