// tovrel-install's summary names the language (code and number) and each prompt's unit path
// beside its host path, and says why a prompt did not play: the wave route refused with its
// status, a file that is not there; a played prompt names the sink that took it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/installflow.h"

namespace {

using installflow::Program;

// Runs the real installer once for each row of a table, one after another on one unit root, and
// compares its exit status, output and error lines as a whole, so that a line too many, missing or
// out of order fails the row. A row holds the options that are added to a fixed command line and
// what the run must give back. The expected paths are built from the unit folder, which must
// therefore be ready before the table is made.
struct SummaryCase {
    const char* title;
    std::vector<std::string> options;
    // 0 when both prompts played, 3 when the bus was granted but the prompts did not play, 1 when
    // the bus was refused.
    int status;
    std::vector<std::string> lines;  // the summary's lines after "summary:"
    // All of standard error: an empty list means that the run must write nothing there.
    std::vector<std::string> errors;
};

TEST(InstallSummaryTest, TheSummarySaysWhatPlayedWhereAndWhyNot) {
    installflow::UnitFolder unit;
    ASSERT_TRUE(unit.ready());
    const std::string prompts = unit.root() + "/UserData/Tovrel/";
    // The same folder as the unit names it: \UserData\Tovrel\ENU_99054.wav there is
    // UserData/Tovrel/ENU_99054.wav under the root on the host.
    const std::string unitPrompts = "\\UserData\\Tovrel\\";
    // The language is given by name, in hex and in decimal: ENU and 0x409 both come out as 0x0409,
    // 1033, while 1041 is 0x0411 and falls back to the ENG files.
    const SummaryCase cases[] = {
        {"granted and captured",
         {"--language", "ENU", "--audio", "capture:" + unit.capture()},
         0,
         {"  language: ENU (0x0409, 1033)", "  VR bus:   granted (result 76247)",
          "  prompt 1: " + unitPrompts + "ENU_99054.wav -> " + prompts +
              "ENU_99054.wav  0.30 s  played into the capture folder as " + unit.capture() +
              "/001-ENU_99054.wav",
          "  prompt 2: " + unitPrompts + "ENU_99052.wav -> " + prompts +
              "ENU_99052.wav  0.20 s  played into the capture folder as " + unit.capture() +
              "/002-ENU_99052.wav",
          "  release:  sent"},
         {}},
        {"route refused",
         {"--language=0x409", "--audio=null", "--route-status=5"},
         3,
         {"  language: ENU (0x0409, 1033)", "  VR bus:   granted (result 76247)",
          "  prompt 1: " + unitPrompts + "ENU_99054.wav -> " + prompts +
              "ENU_99054.wav  0.30 s  NOT played: the wave route was refused (status 5)",
          "  prompt 2: " + unitPrompts + "ENU_99052.wav -> " + prompts +
              "ENU_99052.wav  0.20 s  NOT played: the wave route was refused (status 5)",
          "  release:  sent"},
         {}},
        {"files missing",
         {"--language", "GED", "--audio", "null"},
         3,
         {"  language: GED (0x0407, 1031)", "  VR bus:   granted (result 76247)",
          "  prompt 1: " + unitPrompts + "GED_99054.wav -> " + prompts +
              "GED_99054.wav  NOT played: No such file or directory",
          "  prompt 2: " + unitPrompts + "GED_99052.wav -> " + prompts +
              "GED_99052.wav  NOT played: No such file or directory",
          "  release:  sent"},
         {"tovrel platform: sndPlaySoundW: " + unitPrompts +
              "GED_99054.wav: No such file or directory",
          "tovrel platform: sndPlaySoundW: " + unitPrompts +
              "GED_99052.wav: No such file or directory"}},
        {"refused, a language without its own set",
         {"--language", "1041", "--audio", "null", "--result", "1"},
         1,
         {"  language: ENG (0x0411, 1041), no prompt set of its own: the ENG set plays",
          "  VR bus:   refused (result 1)", "  prompts:  none played",
          "  prompt 1: " + unitPrompts + "ENG_99054.wav -> " + prompts +
              "ENG_99054.wav  not played: the VR bus was not granted",
          "  prompt 2: " + unitPrompts + "ENG_99052.wav -> " + prompts +
              "ENG_99052.wav  not played: the VR bus was not granted",
          "  release:  not sent"},
         {}},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.title);
        Program installer;
        // Standard output is compared from its first line, so --quiet is needed to keep it to the
        // summary alone.
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(),
                                              "--quiet"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(installer.start(arguments));
        // Waits up to 30 s; the lines are compared only after the run has ended.
        EXPECT_EQ(installer.wait(30000), c.status);
        std::vector<std::string> expected = {"summary:"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(installer.out(), expected);
        EXPECT_EQ(installer.err(), c.errors);
    }
}

}  // namespace
