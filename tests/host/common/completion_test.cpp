// The bash completion that the build makes for each host program from its option table: it
// offers exactly the options that the program's --help lists (long and short), and bash, given
// the file, completes a beginning to the option (with '=' for one that takes a value) and leaves
// other words to file-name completion.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

struct ProgramRow {
    const char* name;
    const char* path;
    const char* begun;      // the beginning of one of its options
    const char* completed;  // what bash completes it to
};

const ProgramRow kPrograms[] = {
    {"tovrel-install", TOVREL_TOVREL_INSTALL_PATH, "--pro", "--prompt-limit="},
    {"imsim", TOVREL_IMSIM_PATH, "--mal", "--malformed="},
    {"evmd", TOVREL_EVMD_PATH, "--max", "--max-connections="},
    {"evmspy", TOVREL_EVMSPY_PATH, "--he", "--hex\n--help"},
    {"evmreplay", TOVREL_EVMREPLAY_PATH, "--as", "--as-fast"},
    {"mkprompts", TOVREL_MKPROMPTS_PATH, "--tr", "--trust-root"},
};

std::string completionPath(const ProgramRow& program) {
    return std::string(TOVREL_COMPLETIONS_DIR) + "/" + program.name;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options that --help lists: those that begin a line of its option list ("  -x, --hex",
// "      --root=DIR"), and -h, --help and --version.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> options;
    const std::regex line(R"(^ {2,}(?:-([A-Za-z0-9]), )?--([a-z][a-z0-9-]*))");
    std::istringstream lines(help);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        if (!std::regex_search(text, match, line)) continue;
        if (match[1].matched) options.insert("-" + match[1].str());
        options.insert("--" + match[2].str());
    }
    return options;
}

// The words the completion offers, each without a trailing '='.
std::set<std::string> completionOptions(const std::string& script) {
    std::set<std::string> options;
    std::smatch match;
    const std::regex words(R"(compgen -W '([^']*)')");
    if (!std::regex_search(script, match, words)) return options;
    std::istringstream list(match[1].str());
    std::string word;
    while (list >> word) {
        if (word.back() == '=') word.pop_back();
        options.insert(word);
    }
    return options;
}

TEST(CompletionTest, EachProgramsCompletionOffersTheOptionsOfItsHelp) {
    for (const ProgramRow& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string script = readText(completionPath(program));
        ASSERT_FALSE(script.empty()) << completionPath(program);
        const evmdtest::ProgramRun help = evmdtest::runProgram({program.path, "--help"}, {}, 20000);
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> listed = helpOptions(help.out);
        EXPECT_TRUE(listed.count("--help") && listed.count("-h") && listed.count("--version"));
        EXPECT_EQ(completionOptions(script), listed) << script << help.out;
        // What the build installed is what the program makes now.
        const evmdtest::ProgramRun made =
            evmdtest::runProgram({program.path, "--completion=bash"}, {}, 20000);
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(made.out, script);
    }
}

TEST(CompletionTest, BashCompletesTheOptionsAndLeavesOtherWordsToFileNames) {
    for (const ProgramRow& program : kPrograms) {
        SCOPED_TRACE(program.name);
        std::string function = "_tovrel_";
        for (const char* c = program.name; *c; ++c) function += *c == '-' ? '_' : *c;
        // The words offered, one a line, then their number.
        const std::string complete = "COMP_CWORD=1; " + function +
                                     "; printf '%s\\n' \"${COMPREPLY[@]}\";"
                                     " echo \"[${#COMPREPLY[@]}]\"";
        const std::string script = "source '" + completionPath(program) + "' && complete -p " +
                                   program.name + " && COMP_WORDS=(" + program.name + " " +
                                   program.begun + "); " + complete + "; COMP_WORDS=(" +
                                   program.name + " /tm); " + complete;
        const evmdtest::ProgramRun run =
            evmdtest::runProgram({"/bin/bash", "-c", script}, {}, 20000);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string count =
            std::string("[") + (std::strchr(program.completed, '\n') ? "2" : "1") + "]";
        EXPECT_EQ(run.out, "complete -o default -F " + function + " " + program.name + "\n" +
                               program.completed + "\n" + count + "\n\n[0]\n")
            << run.err;
    }
}

}  // namespace
