// The README's section on tovrel-install lists the options and exit statuses that its --help
// lists: the same option names, and each exit status with the same meaning.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/programrun.h"
#include "installflowtree.h"

namespace {

// The option names (--root, -q) in a text, each up to its '=', blank or quote.
std::set<std::string> optionNames(const std::string& text) {
    std::set<std::string> names;
    for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '`' && text[at - 1] != '|') continue;
        size_t end = at + 1;
        if (end < text.size() && text[end] == '-') ++end;
        const size_t nameStart = end;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        if (end > nameStart && std::isalpha(static_cast<unsigned char>(text[nameStart])))
            names.insert(text.substr(at, end - at));
        at = end;
    }
    return names;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TEST(InstallReadmeTest, TheReadmesTablesMatchTheHelp) {
    const evmdtest::ProgramRun help =
        evmdtest::runProgram({TOVREL_TOVREL_INSTALL_PATH, "--help"}, {}, 20000);
    ASSERT_EQ(help.exitCode, 0);
    std::ifstream in(installflow::sourceTree() + "/README.md");
    ASSERT_TRUE(in.good());
    std::stringstream readmeText;
    readmeText << in.rdbuf();
    const std::string readme = readmeText.str();
    const size_t section = readme.find("**`tovrel-install`**");
    ASSERT_NE(section, std::string::npos);
    const size_t sectionEnd = readme.find("\n**`", section + 1);

    // The README: the first cells of the two tables.
    std::set<std::string> readmeOptions;
    std::map<std::string, std::string> readmeCodes;
    std::istringstream readmeLines(readme.substr(section, sectionEnd - section));
    std::string line;
    while (std::getline(readmeLines, line)) {
        if (line.compare(0, 3, "| `") == 0) {
            const std::set<std::string> names = optionNames(line.substr(0, line.find(" | ")));
            readmeOptions.insert(names.begin(), names.end());
        } else if (line.size() > 2 && line[0] == '|' && std::isdigit(static_cast<unsigned char>(line[2]))) {
            const size_t split = line.find(" | ");
            readmeCodes[trimmed(line.substr(1, split - 1))] =
                trimmed(line.substr(split + 3, line.rfind(" |") - split - 3));
        }
    }

    // --help: the options' first columns, and the exit statuses with their wrapped meanings.
    std::set<std::string> helpOptions;
    std::map<std::string, std::string> helpCodes;
    std::istringstream helpLines(help.out);
    bool inOptions = false, inCodes = false;
    std::string lastCode;
    while (std::getline(helpLines, line)) {
        if (line == "Options:") inOptions = true;
        else if (line == "Exit status:") inCodes = true;
        else if (line.empty()) inOptions = false;
        else if (inOptions &&
                 (line.compare(0, 3, "  -") == 0 || line.compare(0, 8, "      --") == 0)) {
            const std::set<std::string> names = optionNames(line.substr(0, 24));
            helpOptions.insert(names.begin(), names.end());
        } else if (inCodes && line.size() > 7 && std::isdigit(static_cast<unsigned char>(line[2]))) {
            lastCode = trimmed(line.substr(2, 5));
            helpCodes[lastCode] = trimmed(line.substr(7));
        } else if (inCodes && !lastCode.empty()) {
            helpCodes[lastCode] += " " + trimmed(line);
        }
    }
    EXPECT_EQ(readmeOptions, helpOptions);
    EXPECT_GE(helpOptions.size(), 12u);
    EXPECT_EQ(readmeCodes, helpCodes);
    EXPECT_EQ(helpCodes.size(), 13u);
}

}  // namespace
