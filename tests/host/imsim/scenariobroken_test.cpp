// imsim with a broken scenario file: one line on standard error with FILE:LINE:COLUMN and the
// reason, exit status 65, nothing on standard output, and no connection to the bus, which a
// daemon of its own would have logged when it closed.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "evmdprocess.h"
#include "installflow.h"

namespace {

// A daemon of its own in a private folder, which also holds the scenario files.
class ScenarioBrokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock")) << daemon.log();
    }
    void TearDown() override {
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }

    const std::string folder = evmdtest::makePrivateFolder();
    evmdtest::Daemon daemon;
};

TEST_F(ScenarioBrokenTest, EachFaultIsOneLineWithItsPlaceAndStatus65AndTheBusSeesNothing) {
    const struct {
        const char* fault;
        const char* text;
        const char* where;  // LINE:COLUMN: reason
    } cases[] = {
        {"TOML syntax", "[[step]\non = \"request\"\n",
         "1:8: Error while parsing table header: expected ']', saw '\\n'"},
        {"a key below a [[step]] is the step's", "[[step]]\non = \"request\"\n\nname = \"x\"\n",
         "4:1: unknown key \"name\" in a [[step]]"},
        {"unknown key of a step", "[[step]]\non = \"request\"\n  delay = 5\n",
         "3:3: unknown key \"delay\" in a [[step]]"},
        // What the reader saw is quoted with its line end written out: still one line.
        {"TOML syntax at a line end", "[[step]]\non = t\nx = 1\n",
         "2:7: Error while parsing boolean: expected 'true', saw 't\\n'"},
        {"a key that is not ASCII", "[[step]]\non = \"request\"\nth\xd1\xb4" "en = \"close\"\n",
         "3:3: Error while parsing key-value pair: expected '=', saw '\xd1\xb4'"},
        {"a quoted key that is not ASCII", "[[step]]\non = \"request\"\n\"th\xc3\xa9n\" = 1\n",
         "3:1: unknown key \"th\xc3\xa9n\" in a [[step]]"},
        {"unknown top-level key", "title = \"grant\"\n[[step]]\non = \"request\"\n",
         "1:1: unknown key \"title\" at the top level (a scenario has [[step]] and [[expect]] "
         "tables)"},
        {"step as a plain table", "[step]\non = \"request\"\n",
         "1:1: \"step\" must be an array of tables ([[step]]), not a table"},
        {"unknown kind", "[[step]]\non = \"reqest\"\n", "2:6: unknown message kind \"reqest\""},
        {"unknown payload identifier", "[[step]]\non = 0x7007200\n",
         "2:6: no message kind has the payload identifier 0x7007200"},
        {"wrong type", "[[step]]\non = \"request\"\nafter_ms = \"soon\"\n",
         "3:12: \"after_ms\" must be an integer, not a string"},
        {"out of range", "[[step]]\non = \"request\"\nafter_ms = 3600001\n",
         "3:12: \"after_ms\" is out of range (0 to 3600000)"},
        {"field the kind does not have",
         "[[step]]\non = \"request\"\nsend = [{ kind = \"VRSessionStatus\", activity = 1 }]\n",
         "3:37: VRSessionStatus has no field \"activity\""},
        {"field of the wrong type",
         "[[step]]\non = \"request\"\nsend = [{ kind = \"VRSessionStatus\", isVrSessionActive = true }]\n",
         "3:57: \"isVrSessionActive\" must be an integer, not a boolean"},
        {"field out of range",
         "[[expect]]\nmessage = \"request\"\nwithin_ms = 10\nactivity = 65536\n",
         "4:12: \"activity\" is out of range (0 to 65535)"},
        {"expectation without its bound", "[[expect]]\nmessage = \"release\"\n",
         "1:1: an [[expect]] needs \"within_ms\""},
        {"step without its trigger", "[[step]]\nreply = \"grant\"\n", "1:1: a [[step]] needs \"on\""},
        {"unknown reply", "[[step]]\non = \"request\"\nreply = \"yes\"\n",
         "3:9: \"reply\" must be \"grant\", \"refuse\", \"none\" or a table with a \"kind\", not \"yes\""},
        {"a grant's result", "[[step]]\non = \"request\"\nreply = \"grant\"\nresult = 1\n",
         "4:10: the result of a grant is 76247"},
        {"a step after the end", "[[step]]\non = \"request\"\nthen = \"exit\"\n[[step]]\non = \"release\"\n",
         "4:1: no step can follow one with then = \"exit\""},
        {"a step that names a later step",
         "[[step]]\non = \"request\"\n[[expect]]\nmessage = \"release\"\nwithin_ms = 5\nafter_step = 2\n",
         "6:14: \"after_step\" names step 2, and the steps before it are 1 to 1"},
        {"unknown malformation", "[[step]]\non = \"request\"\nsend = [{ malformed = \"broken\" }]\n",
         "3:23: unknown malformation \"broken\" (wrong-magic, too-short, addressing-block, "
         "header-size, in-turn)"},
        {"two forms of one message", "[[step]]\non = \"request\"\nsend = [{ noise = 3, bytes = \"00\" }]\n",
         "3:11: a send entry is one message: not both \"bytes\" and \"noise\""},
        {"an address that is none", "[[step]]\non = \"request\"\nsend = [{ noise = 1, to = \"4-1\" }]\n",
         "3:27: \"to\" must be an address group.peer such as \"4.1\", not \"4-1\""},
        {"an empty file", "# nothing but a comment\n",
         "1:1: a scenario needs a [[step]] or an [[expect]] table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string path = folder + "/broken.toml";
        {
            std::ofstream file(path, std::ios::trunc);
            file << c.text;
        }
        installflow::Program imsim;
        ASSERT_TRUE(imsim.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--scenario", path}));
        const pid_t pid = imsim.pid();
        EXPECT_EQ(imsim.wait(20000), 65);
        EXPECT_EQ(imsim.out(), std::vector<std::string>());
        EXPECT_EQ(imsim.err(), std::vector<std::string>{"imsim: " + path + ":" + c.where});
        // Whatever connected would be closed by now, and the daemon logs every closed one.
        ASSERT_TRUE(evmdtest::busSettled(daemon.socketPath()));
        EXPECT_EQ(daemon.log().find("of process " + std::to_string(pid) + " "), std::string::npos)
            << daemon.log();
    }
}

// A file that cannot be read is not a scenario fault: 66, with the reason.
TEST_F(ScenarioBrokenTest, AMissingFileEndsWithStatus66) {
    installflow::Program imsim;
    const std::string path = folder + "/missing.toml";
    ASSERT_TRUE(imsim.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--scenario=" + path}));
    EXPECT_EQ(imsim.wait(20000), 66);
    EXPECT_EQ(imsim.err(),
              std::vector<std::string>{"imsim: cannot read " + path + ": No such file or directory"});
}

TEST(ScenarioOptionsTest, TheScenarioOptionsRefuseWhatTheyWouldNotUse) {
    const struct {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{"--scenario", "x.toml", "--result", "1"},
         "imsim: --result is not used with --scenario (the scenario says what to answer)\n"},
        {{"--once", "--scenario=x.toml"},
         "imsim: --once is not used with --scenario (the scenario says what to answer)\n"},
        {{"--scenario-from", "c.pcapng"}, "imsim: --scenario-from needs --write-scenario=FILE\n"},
        {{"--write-scenario", "s.toml"}, "imsim: --write-scenario needs --scenario-from=CAPTURE\n"},
        {{"--scenario-from=c.pcapng", "--write-scenario=s.toml", "--bus", "/x"},
         "imsim: --bus is not used with --scenario-from\n"},
        {{"--scenario="}, "imsim: --scenario: the path is empty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = {TOVREL_IMSIM_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_EQ(run.err, std::string(c.err) + "Try 'imsim --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
