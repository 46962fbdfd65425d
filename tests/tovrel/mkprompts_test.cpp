// The prompt-set command: its usage and exit codes, the 32 files it makes, that a second run
// changes nothing, and that a prompt it made plays through the setup library into a capture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/wavtestfile.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/module.h"
#include "platform/wavreader.h"
#include "support/frameworkfixture.h"
#include "support/wtext.h"
#include "support/tempunit.h"
#include "tovrel/tovrelhelper.h"

namespace {

// The exit code, or -1 when the shell did not exit normally, and the standard output and error in
// one text.
struct CommandResult {
    int status;
    std::string out;
};

// The arguments go to the shell as they stand, which splits them into words, so one string can
// carry several options.
CommandResult mkprompts(const std::string& arguments) {
    char pattern[] = "/tmp/tovrel-mkprompts-out-XXXXXX";
    const int fd = mkstemp(pattern);
    // Only the name is needed from here on: the shell opens the file again by its path.
    if (fd >= 0) close(fd);
    const std::string command =
        std::string(TOVREL_MKPROMPTS_FILE) + " " + arguments + " >" + pattern + " 2>&1";
    const int raw = system(command.c_str());
    std::ifstream in(pattern);
    std::stringstream text;
    text << in.rdbuf();
    unlink(pattern);
    // system() returns a wait status and not the exit code itself, so an exit with 64 has to be
    // unpacked with WEXITSTATUS.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

const char* const kCodes[] = {"ENU", "ENG", "ENA", "FRC", "FRF", "SPM", "SPE", "PTB",
                              "PTP", "ITI", "GED", "DUN", "MNC", "MNT", "RUR", "TRT"};

// The tests index this list, so its order matters: code n of kCodes has its 99054 file at 2n and
// its 99052 file at 2n + 1. Index 5 is therefore ENA_99052 and index 20 is GED_99054; the 16 codes
// give 32 paths.
std::vector<std::string> promptFiles(const testsupport::TempUnit& unit) {
    std::vector<std::string> files;
    for (const char* code : kCodes) {
        for (const char* prompt : {"99054", "99052"})
            files.push_back(unit.prompts() + "/" + code + "_" + prompt + ".wav");
    }
    return files;
}

// A file that parses but holds no frames does not count. The layout is looked at only after the
// reader reported no error.
bool playable(const std::string& path, platform::detail::WavLayout* layout) {
    const wavtest::Bytes bytes = wavtest::readFile(path);
    platform::detail::MemoryWavSource source(bytes.data(), bytes.size());
    return platform::detail::readWavLayout(source, layout) == platform::detail::WavError::None &&
           layout->frames > 0;
}

TEST(Mkprompts, UsageAndExitCodes) {
    const CommandResult help = mkprompts("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: mkprompts --root DIR"), std::string::npos) << help.out;
    // Mistakes in the arguments end with 64: none given, an option without its value, an unknown
    // option. A well-formed command whose root does not exist ends with 73.
    EXPECT_EQ(mkprompts("").status, 64);
    EXPECT_EQ(mkprompts("--root").status, 64);
    EXPECT_EQ(mkprompts("--colour /tmp").status, 64);
    EXPECT_EQ(mkprompts("--root /nonexistent/tovrel/root").status, 73);

    // Every language code of the table has its voice and both sentences.
    const CommandResult list = mkprompts("--list");
    EXPECT_EQ(list.status, 0);
    std::istringstream lines(list.out);
    std::string row;
    std::vector<std::string> codes;
    while (std::getline(lines, row)) {
        codes.push_back(row.substr(0, 3));
        EXPECT_EQ(row.find(" - "), std::string::npos) << row;
    }
    // Both lists are sorted, so the order of the rows does not matter, while a missing, extra or
    // repeated code still fails.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected(std::begin(kCodes), std::end(kCodes));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

// Three runs on one root: the first writes all the files, the second keeps them all, and the third
// finds one cut short and has to restore it.
TEST(Mkprompts, MakesThirtyTwoTonesOnceAndRepairsWhatIsDamaged) {
    testsupport::TempUnit unit;
    const CommandResult first = mkprompts("--root " + unit.root() + " --tone");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("32 written (tones), 0 kept"), std::string::npos) << first.out;
    std::vector<wavtest::Bytes> contents;
    for (const std::string& file : promptFiles(unit)) {
        SCOPED_TRACE(file);
        platform::detail::WavLayout layout;
        EXPECT_TRUE(playable(file, &layout));
        // Kept in the order of promptFiles, so contents[i] belongs to files[i] in the later
        // comparisons.
        contents.push_back(wavtest::readFile(file));
    }
    EXPECT_NE(contents[0], contents[1]) << "both prompts sound the same";

    const CommandResult again = mkprompts("--root " + unit.root() + " --tone");
    ASSERT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("0 written (tones), 32 kept"), std::string::npos) << again.out;
    const std::vector<std::string> files = promptFiles(unit);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(wavtest::readFile(files[i]), contents[i]);

    // 30 bytes cannot hold a whole prompt: the RIFF header takes 12 and a format chunk with a
    // 16-byte body 24 more, before any sample data.
    ASSERT_TRUE(wavtest::writeFile(files[5], wavtest::Bytes(contents[5].begin(), contents[5].begin() + 30)));
    const CommandResult repair = mkprompts("--root " + unit.root() + " --tone --quiet");
    EXPECT_EQ(repair.status, 0);
    // The command's standard error is in this text too, so quiet means silent on both streams.
    EXPECT_EQ(repair.out, "");
    // Equality with the first run's bytes also requires that a tone comes out the same each time
    // it is made.
    EXPECT_EQ(wavtest::readFile(files[5]), contents[5]);
}

// Puts the audio output and the language back even when a test stops at a failed ASSERT, since
// TearDown still runs then. The base class is torn down last.
class MkpromptsPlayback : public testsupport::FrameworkTest {
protected:
    void TearDown() override {
        platform::setAudioSink(platform::AudioSink::Auto);
        platform::useHostLanguage();
        FrameworkTest::TearDown();
    }
};

// Follows one prompt the whole way: the command makes it, the helper picks its file by language
// and number, and the capture must hold the same bytes as that file.
TEST_F(MkpromptsPlayback, APromptItMadePlaysInTheUnitsLanguage) {
    // Comes first because its constructor creates the capture directory and points the platform's
    // root at the new folder, which the steps below use.
    testsupport::TempUnit unit;
    ASSERT_EQ(mkprompts("--root " + unit.root() + " --tone --quiet").status, 0);
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    platform::setLanguage(0x0407);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99052));
    TovrelHelper::playWavFile(path);
    EXPECT_EQ(wavtest::readFile(unit.capture() + "/001-GED_99052.wav"),
              wavtest::readFile(unit.prompts() + "/GED_99052.wav"));
}

TEST(Mkprompts, SpeaksEachPromptWhenEspeakIsInstalled) {
    // The shell's exit code is not zero when the program cannot be found, so the test is skipped
    // there.
    if (system("espeak-ng --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
    testsupport::TempUnit unit;
    const CommandResult spoken = mkprompts("--root " + unit.root());
    ASSERT_EQ(spoken.status, 0) << spoken.out;
    EXPECT_NE(spoken.out.find("32 written (spoken by espeak-ng), 0 kept"), std::string::npos)
        << spoken.out;
    // Looks for the fallback message separately.
    EXPECT_EQ(spoken.out.find("tones instead"), std::string::npos) << spoken.out;
    const std::vector<std::string> files = promptFiles(unit);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        platform::detail::WavLayout layout;
        ASSERT_TRUE(playable(file, &layout));
        // A spoken sentence lasts longer than half a second.
        EXPECT_GT(platform::detail::wavDurationMs(layout.format, layout.frames), 500u);
    }
    // The same prompt number in two languages must differ, which would fail if one voice and
    // sentence served for both.
    EXPECT_NE(wavtest::readFile(files[0]), wavtest::readFile(files[20]));  // ENU and GED
}

}  // namespace
