// What the end-to-end tests read back from a timeline page (the file as written, or the DOM a
// browser made of it): the rows of its events table with their attributes and cells, the tick
// its axis starts at, and the capture log of the prompts that played.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace timelinetest {

struct PageRow {
    std::map<std::string, std::string> attributes;  // data-lane, data-kind, data-t, ...
    std::vector<std::string> cells;                 // time, lane, event, details (as HTML)
    std::string attribute(const std::string& name) const;
    long long t() const;
    long long d() const;
};

// The rows of the events table, in the page's order.
std::vector<PageRow> eventRows(const std::string& html);
// The rows of a kind ("request", "prompt", "end", ...).
std::vector<PageRow> rowsOfKind(const std::vector<PageRow>& rows, const std::string& kind);
// The first row whose details cell contains text; null when none.
const PageRow* rowWith(const std::vector<PageRow>& rows, const std::string& text);
// The tick of the installer's clock that the axis starts at; -1 when the page does not say.
long long originTick(const std::string& html);
// The value of an attribute of the html element ("data-script"); empty when it has none.
std::string rootAttribute(const std::string& html, const std::string& name);

struct CapturedPrompt {
    long long tick = 0;
    long long frames = 0;
    long long rate = 0;
    std::string unitPath;
};
// capture.log's lines: NNN <start tick> <copy> <frames> <rate> <channels> <bits> <format> <path>.
std::vector<CapturedPrompt> capturedPrompts(const std::vector<std::string>& captureLog);

std::string readText(const std::string& path);

}  // namespace timelinetest
