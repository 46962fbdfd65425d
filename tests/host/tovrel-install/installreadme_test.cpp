// The README names each program once, in its table of programs, and leaves their options to
// --help: every option that the README's commands give a program is one that program's --help
// lists, so that a renamed or removed option cannot linger in the README.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "installflowtree.h"
#include "support/programrun.h"

namespace {

const std::map<std::string, std::string> kPrograms = {
    {"tovrel-install", TOVREL_TOVREL_INSTALL_PATH},
    {"imsim", TOVREL_IMSIM_PATH},
    {"evmd", TOVREL_EVMD_PATH},
    {"evmspy", TOVREL_EVMSPY_PATH},
    {"evmreplay", TOVREL_EVMREPLAY_PATH},
    {"mkprompts", TOVREL_MKPROMPTS_PATH}};

std::string readme() {
    std::ifstream in(installflow::sourceTree() + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The long option names (--root) in a text, each up to its '=', blank or quote.
std::set<std::string> longOptions(const std::string& text) {
    std::set<std::string> names;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '`' && text[at - 1] != ',') continue;
        size_t end = at + 2;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        if (end > at + 2) names.insert(text.substr(at, end - at));
    }
    return names;
}

TEST(ReadmeTest, TheTableOfProgramsNamesEveryProgramOnce) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty());
    const size_t table = text.find("| Program | What it does |");
    ASSERT_NE(table, std::string::npos);
    std::istringstream lines(text.substr(table));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::map<std::string, int> rows;
    while (std::getline(lines, line) && line.compare(0, 3, "| `") == 0)
        ++rows[line.substr(3, line.find('`', 3) - 3)];
    std::map<std::string, int> expected;
    for (const auto& program : kPrograms) expected[program.first] = 1;
    EXPECT_EQ(rows, expected);
}

TEST(ReadmeTest, EveryOptionItsCommandsGiveAProgramIsInThatProgramsHelp) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty());
    std::map<std::string, std::set<std::string> > given;
    std::istringstream lines(text);
    std::string line;
    bool inCommands = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "```") == 0) {
            inCommands = !inCommands;
            continue;
        }
        if (!inCommands) continue;
        const std::string command = line.substr(0, line.find(" #"));
        // A command is the program named by its first word (a path ending in the name, or
        // scripts/run.sh, which passes its arguments to tovrel-install).
        std::istringstream words(command);
        std::string first;
        words >> first;
        if (first == "bash") words >> first;
        std::string program = first.substr(first.rfind('/') + 1);
        if (program == "run.sh") program = "tovrel-install";
        if (kPrograms.count(program) == 0) continue;
        const std::set<std::string> options = longOptions(command);
        given[program].insert(options.begin(), options.end());
    }
    EXPECT_FALSE(given.empty());
    for (const auto& entry : given) {
        SCOPED_TRACE(entry.first);
        const evmdtest::ProgramRun help =
            evmdtest::runProgram({kPrograms.at(entry.first), "--help"}, {}, 20000);
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> listed = longOptions(help.out);
        for (const std::string& option : entry.second)
            EXPECT_EQ(listed.count(option), 1u) << option << " is not in --help";
    }
}

}  // namespace
