// The end-to-end tests' reading of timeline pages (see timelinepage.h).
#include "timelinepage.h"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace timelinetest {

// An absent attribute and one with an empty value both come back as an empty string.
std::string PageRow::attribute(const std::string& name) const {
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
}

// atoll turns an empty string into 0, so a row without data-t reads the same as one at time 0; d()
// does likewise for data-d.
long long PageRow::t() const { return atoll(attribute("data-t").c_str()); }

long long PageRow::d() const { return atoll(attribute("data-d").c_str()); }

std::vector<PageRow> eventRows(const std::string& html) {
    std::vector<PageRow> rows;
    const size_t table = html.find("<table class=\"events\">");
    if (table == std::string::npos) return rows;
    // Keeps the row pattern away from other tables on the page. Without a closing tag, find gives
    // npos and substr runs to the end of the page.
    const std::string body = html.substr(table, html.find("</table>", table) - table);
    // The pattern needs a blank after "<tr", so a bare <tr> is skipped. The dot does not match a
    // line break, so a row must stand on one line to be found.
    static const std::regex row("<tr ([^>]*)>(.*?)</tr>");
    static const std::regex attribute("([a-z-]+)=\"([^\"]*)\"");
    static const std::regex cell("<td[^>]*>(.*?)</td>");
    for (std::sregex_iterator r(body.begin(), body.end(), row), end; r != end; ++r) {
        PageRow page;
        // A named copy, because the regex iterator below keeps iterators into the string it walks.
        const std::string attributes = (*r)[1];
        for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute); a != end; ++a)
            page.attributes[(*a)[1]] = (*a)[2];
        const std::string cells = (*r)[2];
        // Cell text stays HTML: entities such as &#39; are not decoded, so callers must search for
        // the escaped form.
        for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
            page.cells.push_back((*c)[1]);
        rows.push_back(page);
    }
    return rows;
}

std::vector<PageRow> rowsOfKind(const std::vector<PageRow>& rows, const std::string& kind) {
    std::vector<PageRow> found;
    for (const PageRow& row : rows)
        if (row.attribute("data-kind") == kind) found.push_back(row);
    return found;
}

// The result points into rows, so the vector must outlive it and stay unchanged. The size check
// comes first because cells[3] exists only in a full row.
const PageRow* rowWith(const std::vector<PageRow>& rows, const std::string& text) {
    for (const PageRow& row : rows)
        if (row.cells.size() == 4 && row.cells[3].find(text) != std::string::npos) return &row;
    return nullptr;
}

long long originTick(const std::string& html) {
    // The page escapes the apostrophe; a browser's DOM gives it back as it is.
    static const std::regex tick(
        "from the library(?:'|&#39;)s load \\(tick ([0-9]+) of the installer(?:'|&#39;)s clock");
    std::smatch match;
    return std::regex_search(html, match, tick) ? atoll(match[1].str().c_str()) : -1;
}

std::string rootAttribute(const std::string& html, const std::string& name) {
    // Only the opening html tag is searched, so an attribute of the same name further down cannot
    // match.
    const size_t start = html.find("<html");
    if (start == std::string::npos) return std::string();
    const std::string tag = html.substr(start, html.find('>', start) - start);
    // The name goes into the pattern unescaped, so it must hold no regex special characters.
    const std::regex attribute(name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(tag, match, attribute) ? match[1].str() : std::string();
}

// Each line yields one entry, even when its fields do not parse; numbers not read stay 0. With
// 2400 frames at a rate of 8000, the prompt lasts 2400 * 1000000 / 8000 = 300000 microseconds.
std::vector<CapturedPrompt> capturedPrompts(const std::vector<std::string>& captureLog) {
    std::vector<CapturedPrompt> prompts;
    for (const std::string& line : captureLog) {
        std::istringstream fields(line);
        std::string index, copy, channels, bits, format;
        CapturedPrompt prompt;
        fields >> index >> prompt.tick >> copy >> prompt.frames >> prompt.rate >> channels >>
            bits >> format >> prompt.unitPath;
        prompts.push_back(prompt);
    }
    return prompts;
}

// A file that cannot be opened gives an empty string, from which eventRows finds no rows and
// originTick returns -1.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace timelinetest
