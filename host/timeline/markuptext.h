// Text as the page and the trace carry it: valid UTF-8 whatever the source gave (a record or a
// message text may hold anything), escaped for HTML and for JSON strings, and the numbers of the
// drawing in a short fixed form.
#pragma once

#include <string>

namespace timeline {

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);
// For HTML text and attribute values (in double quotes): & < > " ' as references, control
// characters other than tab and line feed as U+FFFD; valid UTF-8.
std::string escapeHtml(const std::string& text);
// For the inside of a JSON string: " \ and control characters escaped; valid UTF-8.
std::string escapeJson(const std::string& text);
// A coordinate with at most one decimal: "12", "12.5", "-3.2".
std::string coordinate(double value);

}  // namespace timeline
