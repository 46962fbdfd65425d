// The prompt-set command: its usage and exit codes, the 32 files it makes, that a second run
// changes nothing, that a prompt it made plays through the setup library into a capture, and
// that nothing planted under the root (a link at a temporary or a final name, a linked
// UserData, a FIFO) makes it write anywhere else, nor a root another user controls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/childprocess.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/module.h"
#include "platform/wavreader.h"
#include "support/folders.h"
#include "support/frameworkfixture.h"
#include "support/tempunit.h"
#include "support/wavtestfile.h"
#include "support/wtext.h"
#include "tovrel/tovrelhelper.h"

namespace {

using evmdtest::entriesOf;

// Runs the prompt-set command and judges it from outside, by its exit status, its printed text and
// the files it leaves in a temporary unit root. mkprompts() turns one argument string into a
// CommandResult, and the tests then look at the files through promptFiles() and playable(). Where
// something is planted at a name the command uses, a Victim outside the root shows whether a write
// went through a link. One test also plays a made prompt through the library and compares the
// capture with the file. The two tests of speech are skipped where espeak-ng does not run.
struct CommandResult {
    int status;
    std::string out;
};

// The arguments reach the shell as they stand: a case can write '' for an empty value, and a path
// with a space would split in two. Standard output and standard error share one file, so out holds
// both. The status is -1 when system() fails or reports anything but a normal exit.
CommandResult mkprompts(const std::string& arguments) {
    char pattern[] = "/tmp/tovrel-mkprompts-out-XXXXXX";
    const int fd = mkstemp(pattern);
    // mkstemp serves only to reserve a unique name; the shell opens the file again by that name.
    if (fd >= 0) close(fd);
    const std::string command =
        std::string(TOVREL_MKPROMPTS_PATH) + " " + arguments + " >" + pattern + " 2>&1";
    const int raw = system(command.c_str());
    std::ifstream in(pattern);
    std::stringstream text;
    text << in.rdbuf();
    unlink(pattern);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

const char* const kCodes[] = {"ENU", "ENG", "ENA", "FRC", "FRF", "SPM", "SPE", "PTB",
                              "PTP", "ITI", "GED", "DUN", "MNC", "MNT", "RUR", "TRT"};

// The order follows kCodes, with 99054 before 99052, so code i has the entries 2i and 2i+1. The
// tests index by this: files[5] is ENA_99052.wav and files[20] is GED_99054.wav. Reordering kCodes
// changes what those indexes mean.
std::vector<std::string> promptFiles(const testsupport::TempUnit& unit) {
    std::vector<std::string> files;
    for (const char* code : kCodes) {
        for (const char* prompt : {"99054", "99052"})
            files.push_back(unit.prompts() + "/" + code + "_" + prompt + ".wav");
    }
    return files;
}

// A prompt counts as playable when the library's own WAV reader accepts its bytes and finds at
// least one frame. The frame count is looked at only after a successful read. The layout is filled
// for the caller and must not be null.
bool playable(const std::string& path, platform::detail::WavLayout* layout) {
    const wavtest::Bytes bytes = wavtest::readFile(path);
    platform::detail::MemoryWavSource source(bytes.data(), bytes.size());
    return platform::detail::readWavLayout(source, layout) == platform::detail::WavError::None &&
           layout->frames > 0;
}

TEST(Mkprompts, UsageAndExitCodes) {
    const CommandResult help = mkprompts("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: mkprompts --root DIR"), std::string::npos) << help.out;
    // Status 64 is for a command line that is wrong in itself; a well-formed one whose root does
    // not exist gives 66.
    EXPECT_EQ(mkprompts("").status, 64);
    EXPECT_EQ(mkprompts("--root").status, 64);
    EXPECT_EQ(mkprompts("--colour /tmp").status, 64);
    EXPECT_EQ(mkprompts("--root /nonexistent/tovrel/root").status, 66);

    // Every language code of the table has its voice and both sentences.
    const CommandResult list = mkprompts("--list");
    EXPECT_EQ(list.status, 0);
    std::istringstream lines(list.out);
    std::string row;
    std::vector<std::string> codes;
    while (std::getline(lines, row)) {
        // An empty row gives an empty code here instead of throwing, and the comparison below then
        // fails on it.
        codes.push_back(row.substr(0, 3));
        EXPECT_EQ(row.find(" - "), std::string::npos) << row;
    }
    // Both lists are sorted, so the command may print the languages in any order, while a missing,
    // extra or repeated code still fails.
    std::sort(codes.begin(), codes.end());
    std::vector<std::string> expected(std::begin(kCodes), std::end(kCodes));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
}

// The conventions the host programs share: --version, the --opt=value form, one line and exit
// 64 for a bad argument, an empty path refused.
TEST(Mkprompts, FollowsTheCommandLineConventions) {
    const CommandResult version = mkprompts("--version");
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can match only at the start, which makes this a prefix test that
    // leaves the version number open.
    EXPECT_EQ(version.out.rfind("mkprompts (tovrel) ", 0), 0u) << version.out;
    EXPECT_NE(mkprompts("--help").out.find("  77   the root is not trusted"), std::string::npos);

    testsupport::TempUnit unit;
    const CommandResult attached = mkprompts("--root=" + unit.root() + " --tone");
    EXPECT_EQ(attached.status, 0) << attached.out;

    // The shell strips the quotes of --root '', so the command gets an empty argument and must
    // answer as it does for --root=. In the --colour row the message is about the unknown option
    // alone, not about the path that follows it.
    const struct {
        const char* arguments;
        const char* firstLine;
    } bad[] = {
        {"--root=", "mkprompts: --root: the path is empty"},
        {"--root ''", "mkprompts: --root: the path is empty"},
        {"--tone", "mkprompts: --root DIR is required"},
        {"--colour /tmp", "mkprompts: unknown option '--colour'"},
        {"--root", "mkprompts: option '--root' needs a value"},
        {"--root /tmp extra", "mkprompts: unexpected argument 'extra'"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.arguments);
        const CommandResult result = mkprompts(row.arguments);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, std::string(row.firstLine) + "\nTry 'mkprompts --help'.\n");
    }
}

// The root is the user's: it is never made, and one that is not there is named with the reason.
TEST(Mkprompts, MakesItsFoldersUnderAnExistingRootAndNeverTheRoot) {
    testsupport::TempUnit unit;
    const std::string root = unit.root() + "/fresh";
    const CommandResult missing = mkprompts("--root " + root + " --tone");
    EXPECT_EQ(missing.status, 66);
    EXPECT_EQ(missing.out,
              "mkprompts: cannot open the root " + root + ": No such file or directory\n");
    EXPECT_NE(access(root.c_str(), F_OK), 0) << root << " was made";
    // Only the root is made here. The same arguments then succeed, so UserData and Tovrel below it
    // are the command's own work.
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    const CommandResult made = mkprompts("--root " + root + " --tone");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("32 prompt files in " + root + "/UserData/Tovrel: 32 written"),
              std::string::npos)
        << made.out;
    // A root that exists but is a file gives the same status as a missing one; only the reason in
    // the text tells them apart.
    const CommandResult file = mkprompts("--root " + root + "/UserData/Tovrel/ENU_99054.wav");
    EXPECT_EQ(file.status, 66);
    EXPECT_EQ(file.out, "mkprompts: cannot open the root " + root +
                            "/UserData/Tovrel/ENU_99054.wav: Not a directory\n");
}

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
        contents.push_back(wavtest::readFile(file));
    }
    // Entries 0 and 1 are the two ENU prompts. Equal bytes would mean that a listener could not
    // tell one prompt from the other.
    EXPECT_NE(contents[0], contents[1]) << "both prompts sound the same";

    const CommandResult again = mkprompts("--root " + unit.root() + " --tone");
    ASSERT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("0 written (tones), 32 kept"), std::string::npos) << again.out;
    const std::vector<std::string> files = promptFiles(unit);
    // The count of 32 kept is only what the command says; the bytes show that the files really
    // stayed as they were.
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(wavtest::readFile(files[i]), contents[i]);

    // Cut to 30 bytes, the file is shorter than the 44 bytes that a plain PCM WAV header takes,
    // yet its name is still there. The command must therefore judge a prompt by its content, not
    // by its presence. That the repaired file equals the old one also shows that a tone comes out
    // the same in each run.
    ASSERT_TRUE(wavtest::writeFile(files[5],
                                   wavtest::Bytes(contents[5].begin(), contents[5].begin() + 30)));
    const CommandResult repair = mkprompts("--root " + unit.root() + " --tone --quiet");
    EXPECT_EQ(repair.status, 0);
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(wavtest::readFile(files[5]), contents[5]);
}

// The test sets the audio sink and the language through free functions of platform, not on an
// object of its own, so both would stay set for later tests in the same process if they were not
// put back.
class MkpromptsPlayback : public testsupport::FrameworkTest {
protected:
    // GoogleTest calls this even after a failed ASSERT has left the test body early, which a reset
    // at the end of the body would not survive. The base class tears down last, after both
    // settings are back.
    void TearDown() override {
        platform::setAudioSink(platform::AudioSink::Auto);
        platform::useHostLanguage();
        FrameworkTest::TearDown();
    }
};

TEST_F(MkpromptsPlayback, APromptItMadePlaysInTheUnitsLanguage) {
    testsupport::TempUnit unit;
    ASSERT_EQ(mkprompts("--root " + unit.root() + " --tone --quiet").status, 0);
    ASSERT_TRUE(platform::setAudioSink(platform::AudioSink::Capture, unit.capture()));
    // The language has to be set before the file name is asked for, because the name carries the
    // language's code: with 0x0407 it becomes GED_99052.wav, as the capture's name below shows.
    platform::setLanguage(0x0407);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(TovrelHelper::getLocalizedPromptFileName(path, 99052));
    TovrelHelper::playWavFile(path);
    // 001 marks the first sound played into this capture folder. Equal bytes show that the prompt
    // reached the sink unchanged.
    EXPECT_EQ(wavtest::readFile(unit.capture() + "/001-GED_99052.wav"),
              wavtest::readFile(unit.prompts() + "/GED_99052.wav"));
}

TEST(Mkprompts, SpeaksEachPromptWhenEspeakIsInstalled) {
    // The shell returns 127 for a program it cannot find, so a host without espeak-ng skips the
    // test instead of failing it.
    if (system("espeak-ng --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    testsupport::TempUnit unit;
    const CommandResult spoken = mkprompts("--root " + unit.root());
    ASSERT_EQ(spoken.status, 0) << spoken.out;
    // A run with --tone also ends with status 0, so only the printed text tells whether the
    // prompts were really spoken.
    EXPECT_NE(spoken.out.find("32 written (spoken by espeak-ng), 0 kept"), std::string::npos)
        << spoken.out;
    EXPECT_EQ(spoken.out.find("tones instead"), std::string::npos) << spoken.out;
    const std::vector<std::string> files = promptFiles(unit);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        platform::detail::WavLayout layout;
        ASSERT_TRUE(playable(file, &layout));
        // A spoken sentence lasts longer than half a second.
        EXPECT_GT(platform::detail::wavDurationMs(layout.format, layout.frames), 500u);
    }
    EXPECT_NE(wavtest::readFile(files[0]), wavtest::readFile(files[20]));  // ENU and GED
}

// Past a file-size limit (ulimit -f) a prompt cannot be written: one line that says so, exit 74,
// and no temporary file left.
TEST(Mkprompts, AFileSizeLimitIsAWriteErrorThatSaysWhy) {
    testsupport::TempUnit unit;
    // The limit is set in a shell of its own, so it does not touch the test process, and exec
    // makes the exit status the command's own. The output file falls under the same limit of two
    // blocks, which is enough for the one line expected in it.
    const std::string command = std::string("sh -c 'ulimit -f 2; exec ") + TOVREL_MKPROMPTS_PATH +
                                " --root " + unit.root() + " --tone' >" + unit.root() + "/out 2>&1";
    const int raw = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // Writing past the limit raises SIGXFSZ, which ends a process by default. Status 74 shows that
    // the command lived on to report the failed write.
    EXPECT_EQ(WEXITSTATUS(raw), 74);
    const wavtest::Bytes out = wavtest::readFile(unit.root() + "/out");
    // The message names the temporary file of MNT_99054, the first prompt the command writes; the
    // stop test below waits for that same prompt. The run ends at this first failure instead of
    // trying the other 31.
    EXPECT_EQ(std::string(out.begin(), out.end()), "mkprompts: cannot write " + unit.prompts() +
                                                       "/.MNT_99054.wav.tmp: File too large\n");
    EXPECT_EQ(entriesOf(unit.prompts()), std::vector<std::string>());
}

// Stopped while espeak-ng speaks, it ends with 128 + the signal and leaves neither its private
// folder nor a temporary file behind.
TEST(Mkprompts, AStopSignalEndsTheRunAndLeavesNothingBehind) {
    if (system("espeak-ng --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        testsupport::TempUnit unit;
        const std::string scratch = unit.root() + "/tmp";
        ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
        hostutil::ChildOptions options(hostutil::ChildStream::discard,
                                       hostutil::ChildStream::discard);
        // The child's private folder goes into scratch, which starts empty, so whatever is left
        // there afterwards is the child's.
        options.environment = {"TMPDIR=" + scratch};
        hostutil::ChildProcess child;
        // Started directly, because mkprompts() returns only after the command has ended and would
        // leave no process to signal.
        ASSERT_TRUE(child.start({TOVREL_MKPROMPTS_PATH, "--root", unit.root()}, options))
            << child.error();
        // The first prompt in place: espeak-ng is on the next ones.
        const std::string first = unit.prompts() + "/MNT_99054.wav";
        // Up to 4000 looks with 5 ms between them, about 20 seconds in all. Signalling without
        // this wait could stop the command before espeak-ng had been started at all.
        for (int i = 0; i < 4000 && access(first.c_str(), F_OK) != 0; ++i) {
            const timespec pause = {0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        ASSERT_EQ(access(first.c_str(), F_OK), 0);
        child.signal(stop);
        // That makes 143 for SIGTERM and 130 for SIGINT.
        EXPECT_EQ(child.waitForExit(20000), 128 + stop);
        EXPECT_EQ(entriesOf(scratch), std::vector<std::string>());
        // Finished prompts may stay. Only names with a leading dot, the form of the temporary
        // files, count as left behind.
        for (const std::string& name : entriesOf(unit.prompts())) EXPECT_NE(name[0], '.') << name;
    }
}

// A file outside the root that a planted link points to; it must keep its bytes and its mode.
class Victim {
public:
    Victim() {
        char pattern[] = "/tmp/tovrel-victim-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        path_ = folder_ + "/secret";
        wavtest::writeFile(path_, contents());
        // The umask has a say in the mode of a new file, so chmod sets exactly the 0600 that
        // expectUntouched() compares with.
        chmod(path_.c_str(), 0600);
    }
    ~Victim() {
        std::error_code ignored;
        // An empty folder_ means that mkdtemp failed and nothing may be removed. The overload with
        // an error code keeps a failed removal from throwing out of the destructor.
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    static wavtest::Bytes contents() {
        // A valid prompt, so that a writer which follows links would keep or overwrite it.
        return wavtest::pcm16File(1, 8000, std::vector<int16_t>(800, 7));
    }
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }
    // lstat looks at the entry itself, so a link put in the file's place fails the S_ISREG check.
    // The mask 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits.
    // A failed ASSERT leaves only this function; the calling test goes on.
    void expectUntouched() const {
        EXPECT_EQ(wavtest::readFile(path_), contents());
        struct stat info;
        ASSERT_EQ(lstat(path_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }

private:
    std::string folder_;
    std::string path_;
};

TEST(MkpromptsUnderAttack, ALinkAtTheTemporaryNameIsRefusedAndNotFollowed) {
    testsupport::TempUnit unit;
    Victim victim;
    // A temporary name is the final name with a dot before it and .tmp after it, so it is known
    // before the run and can be taken in advance.
    const std::string planted = unit.prompts() + "/.ENU_99054.wav.tmp";
    ASSERT_EQ(symlink(victim.path().c_str(), planted.c_str()), 0);
    const CommandResult run = mkprompts("--root " + unit.root() + " --tone");
    EXPECT_EQ(run.status, 74);
    // This is the system's text for ELOOP, which open reports when O_NOFOLLOW meets a symbolic
    // link.
    EXPECT_EQ(run.out,
              "mkprompts: cannot write " + planted + ": Too many levels of symbolic links\n");
    victim.expectUntouched();
    struct stat info;
    // The link must still be there as a link: the command neither follows it nor clears it away to
    // go on.
    ASSERT_EQ(lstat(planted.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(access((unit.prompts() + "/ENU_99054.wav").c_str(), F_OK), -1);
}

TEST(MkpromptsUnderAttack, ALinkedUserDataIsRefusedAndNothingIsWrittenThrough) {
    testsupport::TempUnit unit;
    Victim victim;
    std::error_code removed;
    // The unit comes with a real UserData folder, which has to go before a link can take its name.
    std::filesystem::remove_all(unit.root() + "/UserData", removed);
    ASSERT_FALSE(removed) << removed.message();
    // With a Tovrel folder behind the link, a command that followed it would find the tree it
    // expects, and its prompts would show up here as entries.
    ASSERT_EQ(mkdir((victim.folder() + "/Tovrel").c_str(), 0755), 0);
    ASSERT_EQ(symlink(victim.folder().c_str(), (unit.root() + "/UserData").c_str()), 0);

    // The trust check says it first; told to trust the root, the folder walk refuses it.
    const CommandResult checked = mkprompts("--root " + unit.root() + " --tone");
    EXPECT_EQ(checked.status, 77);
    EXPECT_EQ(checked.out, "mkprompts: refusing the root " + unit.root() + ": " + unit.root() +
                               "/UserData is a symbolic link; --trust-root uses it anyway\n");
    // --trust-root lifts only the check of who controls the root. The status changes from 77 to
    // 73, a folder that could not be made, and still nothing is written through the link.
    const CommandResult trusted = mkprompts("--root " + unit.root() + " --tone --trust-root");
    EXPECT_EQ(trusted.status, 73);
    EXPECT_EQ(trusted.out, "mkprompts: cannot make " + unit.root() +
                               "/UserData: Too many levels of symbolic links\n");
    victim.expectUntouched();
    EXPECT_EQ(entriesOf(victim.folder() + "/Tovrel"), std::vector<std::string>());
}

// Entries at the final names are replaced, never written through: a link (its target stays),
// a FIFO (read without blocking), and a temporary file of ours left by an interrupted run.
TEST(MkpromptsUnderAttack, EntriesAtTheFinalNamesAreReplacedNotFollowed) {
    testsupport::TempUnit unit;
    Victim victim;
    const std::string linked = unit.prompts() + "/GED_99054.wav";
    ASSERT_EQ(symlink(victim.path().c_str(), linked.c_str()), 0);
    const std::string fifo = unit.prompts() + "/GED_99052.wav";
    // Opening a FIFO for reading normally waits for a writer. None comes here, so a blocking open
    // would hang the test, as mkprompts() has no time limit.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string stale = unit.prompts() + "/.ENU_99052.wav.tmp";
    // Ten x bytes are no WAV file, so old content carried over into ENU_99052.wav would fail
    // playable() below. Unlike the link in the earlier test, a plain file at a temporary name does
    // not stop the run.
    ASSERT_TRUE(wavtest::writeFile(stale, wavtest::Bytes(10, 'x')));

    const CommandResult run = mkprompts("--root " + unit.root() + " --tone");
    ASSERT_EQ(run.status, 0) << run.out;
    // Nothing may count as kept, although the link at GED_99054.wav leads to a valid prompt: an
    // entry has to be a prompt itself, not point to one.
    EXPECT_NE(run.out.find("32 written (tones), 0 kept"), std::string::npos) << run.out;
    victim.expectUntouched();
    for (const std::string& path : {linked, fifo, unit.prompts() + "/ENU_99052.wav"}) {
        SCOPED_TRACE(path);
        struct stat info;
        // stat would follow a link that was still there and report the victim's regular file;
        // lstat sees the link.
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        platform::detail::WavLayout layout;
        EXPECT_TRUE(playable(path, &layout));
    }
    EXPECT_EQ(access(stale.c_str(), F_OK), -1);
}

TEST(MkpromptsUnderAttack, ARootOthersControlIsRefusedUnlessTrusted) {
    testsupport::TempUnit unit;
    const std::string root = unit.root();
    struct Row {
        const char* name;
        std::string folder;
        mode_t mode;
        std::string reason;  // empty: trusted
    };
    // Mode 0757 gives others the write bit but not the group, so that bit alone is enough for a
    // refusal. In a sticky folder others may add entries but not rename or remove those of someone
    // else, and 01777 on one's own root is accepted.
    const std::vector<Row> rows = {
        {"root writable by all", root, 0777, root + " is writable by others (mode 0777)"},
        {"UserData writable by all", root + "/UserData", 0757,
         root + "/UserData is writable by others (mode 0757)"},
        {"Tovrel writable by all", root + "/UserData/Tovrel", 0777,
         root + "/UserData/Tovrel is writable by others (mode 0777)"},
        {"a sticky root of one's own", root, 01777, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(chmod(row.folder.c_str(), row.mode), 0);
        const CommandResult run = mkprompts("--root " + root + " --tone --quiet");
        if (row.reason.empty()) {
            EXPECT_EQ(run.status, 0) << run.out;
        } else {
            EXPECT_EQ(run.status, 77);
            EXPECT_EQ(run.out, "mkprompts: refusing the root " + root + ": " + row.reason +
                                   "; --trust-root uses it anyway\n");
            // Folder and mode are the same as in the refused run, so the option alone makes the
            // difference.
            EXPECT_EQ(mkprompts("--root " + root + " --tone --quiet --trust-root").status, 0);
        }
        // The rows share one tree. A folder left open here would still be open in the next row and
        // could be the one its refusal names.
        ASSERT_EQ(chmod(row.folder.c_str(), 0755), 0);
    }

    // A root that belongs to another user or group (one the test can make only as root). The
    // caller's private group (root's, named root, without members) may write.
    if (geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    // Mode 0770 shuts out everyone but owner and group, and both rows use it, so the group alone
    // decides. The refusal still says "writable by others", which here covers a group that is not
    // the caller's own.
    const struct {
        gid_t group;
        bool trusted;
    } groups[] = {{65534, false}, {0, true}};
    for (const auto& row : groups) {
        SCOPED_TRACE(row.group);
        ASSERT_EQ(chown(root.c_str(), 0, row.group), 0);
        ASSERT_EQ(chmod(root.c_str(), 0770), 0);
        const CommandResult run = mkprompts("--root " + root + " --tone --quiet");
        if (row.trusted) {
            EXPECT_EQ(run.status, 0) << run.out;
        } else {
            EXPECT_EQ(run.status, 77);
            EXPECT_EQ(run.out, "mkprompts: refusing the root " + root + ": " + root +
                                   " is writable by others (mode 0770); --trust-root uses it "
                                   "anyway\n");
        }
    }
    // The root goes back to uid 0, gid 0 and mode 0700, so that the owner of the folder made below
    // it is the only thing left to object to.
    ASSERT_EQ(chown(root.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);
    const std::string other = root + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    const CommandResult foreign = mkprompts("--root " + other + " --tone");
    EXPECT_EQ(foreign.status, 77);
    // The message is checked in two pieces, which leaves open what is printed between them: the
    // name that belongs to uid 65534 differs between systems.
    EXPECT_NE(
        foreign.out.find("mkprompts: refusing the root " + other + ": " + other + " belongs to "),
        std::string::npos)
        << foreign.out;
    EXPECT_NE(foreign.out.find("(uid 65534), not to root; --trust-root uses it anyway\n"),
              std::string::npos)
        << foreign.out;
    // The refusal must come before the command makes its first folder.
    EXPECT_EQ(access((other + "/UserData").c_str(), F_OK), -1);
}

}  // namespace
