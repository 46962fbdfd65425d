// What tovrel-install prints besides the library's records: each line with one prefix (the
// prompt maker's and the peer's lines under their own names only), none of the embedded event
// manager's routine lines (its connections closing as the flow's processes end), the summary in
// one piece; a language that is the fallback of the host's locale said so; a prompt refused for
// its length with that length said once, in the words of the refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"
#include "support/wavtestfile.h"

namespace {

using installflow::Program;

const int kFlowTimeoutMs = 60000;

std::string report(const Program& installer) {
    std::string text;
    for (const Program::Line& line : installer.lines()) text += line.text + "\n";
    return text;
}

std::vector<std::string> summaryLines(const Program& installer) {
    const std::vector<std::string> out = installer.out();
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : out) {
        if (in) lines.push_back(line);
        in = in || line == "summary:";
    }
    return lines;
}

TEST(InstallOutputTest, EveryLineHasOnePrefixAndTheEventManagersRoutineStaysOut) {
    const std::string tmp = evmdtest::makePrivateFolder();
    ASSERT_FALSE(tmp.empty());
    // A root without prompts: the installer has mkprompts make them.
    const std::string root = tmp + "/root";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    Program installer;
    ASSERT_TRUE(
        installer.start({"/usr/bin/env", "TMPDIR=" + tmp, TOVREL_TOVREL_INSTALL_PATH, "--root",
                         root, "--language", "ENU", "--audio", "null", "--prompt-limit", "0"}));
    EXPECT_EQ(installer.wait(kFlowTimeoutMs), 0) << report(installer);
    const std::string made = "mkprompts: 32 prompt files in " + root + "/UserData/Tovrel: ";
    EXPECT_GE(installer.find(made), 0) << report(installer);
    EXPECT_EQ(installer.count("imsim: answered 4.1 with 76247"), 1u) << report(installer);
    for (const Program::Line& line : installer.lines()) {
        SCOPED_TRACE(line.text);
        for (const char* program : {"tovrel-install", "mkprompts", "imsim", "evmd"}) {
            const std::string prefix = std::string(program) + ": ";
            EXPECT_EQ(line.text.find(prefix + prefix), std::string::npos);
            EXPECT_NE(line.text.compare(0, 16 + prefix.size(), "tovrel-install: " + prefix), 0);
        }
        EXPECT_EQ(line.text.find("[imsim]"), std::string::npos);
        // Each queue and connection of the flow's processes closes; none of it is said.
        EXPECT_NE(line.text.compare(0, 6, "evmd: "), 0);
    }
    // The summary is in one piece, the last of the output.
    const std::vector<std::string> summary = summaryLines(installer);
    ASSERT_EQ(summary.size(), 5u) << report(installer);
    for (const std::string& line : summary) EXPECT_EQ(line.compare(0, 2, "  "), 0) << line;
    evmdtest::removeTree(tmp);
}

TEST(InstallOutputTest, AFallbackLanguageIsSaidAndALengthOverTheLimitOnce) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    // 1.5 s: over a limit of 1 s.
    ASSERT_TRUE(wavtest::writeFile(unit.prompt("ENU_99054.wav"),
                                   wavtest::pcm16File(1, 8000, std::vector<int16_t>(12000, 100))));
    const std::string fallback = "  language: ENU (0x0409, 1033), the fallback: ";
    const struct {
        std::vector<std::string> environment;
        std::string language;
    } cases[] = {
        {{"LC_ALL=tlh_XX.UTF-8"},
         fallback + "the host's locale tlh_XX.UTF-8 (LC_ALL) names no language the unit knows"},
        {{"LC_ALL=", "LC_MESSAGES=C"},
         fallback + "the host's locale C (LC_MESSAGES) names no language the unit knows"},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG="},
         fallback + "no locale is set (LC_ALL, LC_MESSAGES, LANG)"},
        {{"LC_ALL=en_US.UTF-8"}, "  language: ENU (0x0409, 1033)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.front());
        std::vector<std::string> argv = {"/usr/bin/env"};
        for (const std::string& entry : c.environment) {
            if (entry.back() == '=') {
                argv.push_back("-u");
                argv.push_back(entry.substr(0, entry.size() - 1));
            } else {
                argv.push_back(entry);
            }
        }
        argv.insert(argv.end(), {TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(), "--audio",
                                 "null", "--prompt-limit=1", "-q"});
        Program installer;
        ASSERT_TRUE(installer.start(argv));
        EXPECT_EQ(installer.wait(kFlowTimeoutMs), 3) << report(installer);
        const std::vector<std::string> expected = {
            c.language, "  VR bus:   granted (result 76247)",
            "  prompt 1: \\UserData\\Tovrel\\ENU_99054.wav -> " + unit.prompt("ENU_99054.wav") +
                "  NOT played: lasts 1.5 s, more than the 1 s limit",
            "  prompt 2: \\UserData\\Tovrel\\ENU_99052.wav -> " + unit.prompt("ENU_99052.wav") +
                "  0.20 s  played on the null sink (nothing to hear)",
            "  release:  sent"};
        EXPECT_EQ(summaryLines(installer), expected) << report(installer);
    }
}

}  // namespace
