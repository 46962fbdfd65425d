// Reads the CORE_ASSERT reports out of the captured debugger output, so that string tests can
// compare exactly which checks failed, in which function and file, and in what order.
#pragma once

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/debugcapture.h"

namespace stringtest {

// Turns captured debugger text into a list of reports that tests compare as a whole, so a missing,
// extra or reordered report fails the comparison. The constants and headerReport build the
// expected side with the same spelling of files and functions.
struct Report {
    std::string file;
    std::string condition;
    std::string function;

    bool operator==(const Report& other) const {
        return file == other.file && condition == other.condition && function == other.function;
    }
};

// Lets a failed comparison print readable reports.
inline std::ostream& operator<<(std::ostream& os, const Report& report) {
    return os << report.file << " : '" << report.condition << "' in '" << report.function << "'";
}

inline std::vector<Report> assertReports(const testsupport::DebugCapture& capture) {
    // Group 2, the line number, is matched but dropped, so edits that shift lines in the library
    // do not break tests. The lazy groups stop at the first closing text that fits, which keeps
    // neighbouring reports apart.
    static const std::regex kReport(
        "\r\n([^\r\n]*)\\(([0-9]+)\\) : CORE_ASSERT COND '(.*?)' failed in function '(.*?)'\r\n");
    std::vector<Report> reports;
    // The iterators point into this string, so it has to be a named local that outlives the loop.
    const std::string all = capture.all();
    for (std::sregex_iterator it(all.begin(), all.end(), kReport), end; it != end; ++it) {
        reports.push_back(Report{(*it)[1].str(), (*it)[3].str(), (*it)[4].str()});
    }
    return reports;
}

const char* const kHeaderFile = "sdk/inc/core/string/cstringex.h";
const char* const kSourceFile = "oak/src/core/string/cstringex.cpp";
// The prefixes end in the scope operator, so kSimple16 + "append" gives the full function name of
// a report.
const std::string kSimple16 = "core::CSimpleStringT<unsigned short>::";
const std::string kSimple8 = "core::CSimpleStringT<char>::";
const std::string kString16 =
    "core::detail::CStringT<unsigned short,class core::ChTraitsCRT<unsigned short> >::";
const std::string kString8 = "core::detail::CStringT<char,class core::ChTraitsCRT<char> >::";

inline Report headerReport(const std::string& condition, const std::string& function) {
    return Report{kHeaderFile, condition, function};
}

}  // namespace stringtest
