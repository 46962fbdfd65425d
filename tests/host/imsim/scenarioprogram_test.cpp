// imsim's scenario options as a program. A broken scenario file: one line on standard error
// with FILE:LINE:COLUMN and the reason, exit status 65, nothing on standard output, and no
// connection to the bus, which a daemon of its own would have logged when it closed. A failed
// expectation's line and status; the options refused together; a captured flow's scenario.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "buscapture/capturefile.h"
#include "messagekinds.h"
#include "support/busmessages.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/forkedchild.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/monotonicclock.h"
#include "support/programrun.h"

namespace {

// A daemon of its own in a private folder, which also holds the scenario files.
class ScenarioProgramTest : public ::testing::Test {
protected:
    // gtest skips the test body when a fatal assertion fails here, so no test runs without a
    // folder and a daemon that has started.
    void SetUp() override {
        // Checked first because the socket path is built from the folder: an empty name would put
        // the socket at /evm.sock in the file system's root.
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(daemon.start(folder + "/evm.sock")) << daemon.log();
    }
    // gtest calls this even when SetUp failed, so it also has to cope with a daemon that never
    // started.
    void TearDown() override {
        // The daemon goes before the folder, because its socket lies in there.
        daemon.stop(SIGTERM);
        evmdtest::removeTree(folder);
    }

    // Members are built in the order of their declaration, so the folder exists before the daemon
    // object. gtest builds a new fixture for each test, which gives each test its own folder and
    // bus.
    const std::string folder = evmdtest::makePrivateFolder();
    evmdtest::Daemon daemon;
};

// Each case writes its text to the same file, runs imsim on it and compares the complete output. A
// new case needs only a row: the path and the "imsim: " in front of the reason are added in the
// loop.
TEST_F(ScenarioProgramTest, EachFaultIsOneLineWithItsPlaceAndStatus65AndTheBusSeesNothing) {
    // In the key that is not ASCII the literal is split after \xb4, because a hex escape takes
    // every hex digit that follows and would swallow the "e" of "en". The quoted key needs no
    // split: "n" is not a hex digit.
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
        {"a key that is not ASCII",
         "[[step]]\non = \"request\"\nth\xd1\xb4"
         "en = \"close\"\n",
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
         "[[step]]\non = \"request\"\nsend = [{ kind = \"VRSessionStatus\", isVrSessionActive = "
         "true }]\n",
         "3:57: \"isVrSessionActive\" must be an integer, not a boolean"},
        {"field out of range",
         "[[expect]]\nmessage = \"request\"\nwithin_ms = 10\nactivity = 65536\n",
         "4:12: \"activity\" is out of range (0 to 65535)"},
        {"expectation without its bound", "[[expect]]\nmessage = \"release\"\n",
         "1:1: an [[expect]] needs \"within_ms\""},
        {"step without its trigger", "[[step]]\nreply = \"grant\"\n",
         "1:1: a [[step]] needs \"on\""},
        {"unknown reply", "[[step]]\non = \"request\"\nreply = \"yes\"\n",
         "3:9: \"reply\" must be \"grant\", \"refuse\", \"none\" or a table with a \"kind\", not "
         "\"yes\""},
        {"a grant's result", "[[step]]\non = \"request\"\nreply = \"grant\"\nresult = 1\n",
         "4:10: the result of a grant is 76247"},
        {"a step after the end",
         "[[step]]\non = \"request\"\nthen = \"exit\"\n[[step]]\non = \"release\"\n",
         "4:1: no step can follow one with then = \"exit\""},
        {"a step that names a later step",
         "[[step]]\non = \"request\"\n[[expect]]\nmessage = \"release\"\nwithin_ms = 5\nafter_step "
         "= 2\n",
         "6:14: \"after_step\" names step 2, and the steps before it are 1 to 1"},
        {"unknown malformation",
         "[[step]]\non = \"request\"\nsend = [{ malformed = \"broken\" }]\n",
         "3:23: unknown malformation \"broken\" (wrong-magic, too-short, addressing-block, "
         "header-size, in-turn)"},
        {"two forms of one message",
         "[[step]]\non = \"request\"\nsend = [{ noise = 3, bytes = \"00\" }]\n",
         "3:11: a send entry is one message: not both \"bytes\" and \"noise\""},
        {"an address that is none",
         "[[step]]\non = \"request\"\nsend = [{ noise = 1, to = \"4-1\" }]\n",
         "3:27: \"to\" must be an address group.peer such as \"4.1\", not \"4-1\""},
        {"an empty file", "# nothing but a comment\n",
         "1:1: a scenario needs a [[step]] or an [[expect]] table"},
    };
    for (const auto& c : cases) {
        // Names the case in every failure below, since all the cases share the same assertions.
        SCOPED_TRACE(c.fault);
        const std::string path = folder + "/broken.toml";
        {
            // The inner block closes the stream, which flushes the text, before imsim opens the
            // file. Truncating drops the text of the case before, which may have been longer.
            std::ofstream file(path, std::ios::trunc);
            file << c.text;
        }
        installflow::Program imsim;
        ASSERT_TRUE(
            imsim.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--scenario", path}));
        // Kept for the search in the daemon's log, which names connections by process.
        const pid_t pid = imsim.pid();
        // The bound is in milliseconds and only stops a hanging imsim from blocking the test.
        EXPECT_EQ(imsim.wait(20000), 65);
        // Not even the ready line may appear: the scenario has to be rejected before imsim
        // announces itself.
        EXPECT_EQ(imsim.out(), std::vector<std::string>());
        // Comparing the whole vector also proves that there is no second line, which matters for
        // the cases whose reason quotes a line end.
        EXPECT_EQ(imsim.err(), std::vector<std::string>{"imsim: " + path + ":" + c.where});
        // Whatever connected would be closed by now, and the daemon logs every closed one.
        ASSERT_TRUE(evmdtest::busSettled(daemon.socketPath()));
        // The space after the number belongs to the search: without it process 123 would also
        // match a line about process 1234.
        EXPECT_EQ(daemon.log().find("of process " + std::to_string(pid) + " "), std::string::npos)
            << daemon.log();
    }
}

// A file that cannot be read is not a scenario fault: 66, with the reason.
TEST_F(ScenarioProgramTest, AMissingFileEndsWithStatus66) {
    // Nothing creates missing.toml, and the folder is new for this test, so opening the file has
    // to fail.
    installflow::Program imsim;
    const std::string path = folder + "/missing.toml";
    // The option is given here as --scenario=PATH in one argument, while the test above passes the
    // path as an argument of its own. Both forms have to work.
    ASSERT_TRUE(
        imsim.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--scenario=" + path}));
    EXPECT_EQ(imsim.wait(20000), 66);
    // The line has the path but no LINE:COLUMN, as there is no text to point into. The reason is
    // the system's own wording for a missing file.
    EXPECT_EQ(imsim.err(), std::vector<std::string>{"imsim: cannot read " + path +
                                                    ": No such file or directory"});
}

// Needs no fixture: the test creates none of the files it names and starts no daemon, so the
// status 64 has to come from the options alone.
TEST(ScenarioOptionsTest, TheScenarioOptionsRefuseWhatTheyWouldNotUse) {
    const struct {
        // Without the program's path, which the loop puts in front. At least one entry is needed,
        // because the trace below reads the first.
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
        // The table holds only the reason with its line end. The hint is the same for each refusal
        // and is added here.
        EXPECT_EQ(run.err, std::string(c.err) + "Try 'imsim --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

// An expectation that nothing meets: imsim ends by itself once its time is up, with the line
// that says what was expected and what came, and exit status 1.
TEST_F(ScenarioProgramTest, AnExpectationThatFailsEndsImsimWithStatus1AndItsLine) {
    const std::string path = folder + "/expect.toml";
    // The stream is a temporary that is destroyed at the end of this statement, so the text is in
    // the file before imsim starts. The scenario has no step, and no other program is on this bus
    // to send a request.
    std::ofstream(path) << "[[expect]]\nmessage = \"request\"\nwithin_ms = 300\nactivity = 67\n";
    installflow::Program imsim;
    ASSERT_TRUE(imsim.start({TOVREL_IMSIM_PATH, "--bus", daemon.socketPath(), "--scenario", path}));
    // The expectation runs out after 300 ms, so the 20 s are only a guard against an imsim that
    // does not end.
    EXPECT_EQ(imsim.wait(20000), 1);
    const std::vector<std::string> out = imsim.out();
    // Fatal, because the lines below index the vector and would read past its end if there were
    // fewer.
    ASSERT_EQ(out.size(), 3u);
    // Compares only the 13 characters of "imsim: ready:", which leaves the rest of that line free
    // to change.
    EXPECT_EQ(out[0].compare(0, 13, "imsim: ready:"), 0) << out[0];
    EXPECT_EQ(out[1],
              "imsim: expectation 1 (line 1) failed: expected request with activity 67 "
              "within 300 ms of imsim's start; came: nothing within 300 ms");
    EXPECT_EQ(out[2], "imsim: 1 of 1 expectations failed");
}

// A recorded flow made here: the request, a device notice 100 ms later, the grant at 200 ms, a
// session status with a spoilt magic word after it, and the release; and a capture without any
// message. The first gives exactly this scenario on standard output, the second none.
TEST_F(ScenarioProgramTest, ACapturedFlowGivesItsScenarioOnStandardOutputAndAnEmptyOneNone) {
    // One set of values for each message. The request and the release are of the same kind and
    // differ in their vrResourceControl value, 77247 against 77248.
    imsim::FieldValues request, grant, device, status, release;
    request["vrResourceControl"].number = 77247;
    request["activity"].number = 67;
    grant["vrResourceResult"].number = 76247;
    grant["activity"].number = 67;
    device["deviceId"].number = 7;
    status["isVrSessionActive"].number = 1;
    release["vrResourceControl"].number = 77248;
    release["activity"].number = 0xFFFF;
    const imsim::KindSpec& control = imsim::vrResourceControlKind();
    std::vector<uint8_t> spoilt =
        imsim::buildMessage(*imsim::kindNamed("VRSessionStatus"), status, 0x40001, 0x70009, 9);
    // Flips every bit of the last byte: 0xCA becomes the 0x35 that ends the expected "bytes" line.
    // With the magic word broken the message can't be given by its kind and fields, so the
    // scenario has to carry it byte by byte.
    spoilt.back() ^= 0xFF;
    // The messages in the order of the recording, with times in milliseconds after the request.
    // The grant and the spoilt status share the time 200 on purpose, to test that their order
    // survives.
    const struct {
        long long atMs;
        std::vector<uint8_t> bytes;
    } flow[] = {
        {0, imsim::buildMessage(control, request, 0x70009, 0x40001, 1)},
        {100,
         imsim::buildMessage(*imsim::kindNamed("PhoneDeviceReady"), device, 0x40001, 0x70009, 5)},
        {200, imsim::buildMessage(imsim::vrResourceResultKind(), grant, 0x40001, 0x70009, 6)},
        {200, spoilt},
        {900, imsim::buildMessage(control, release, 0x70009, 0x40001, 2)},
    };
    const std::string path = folder + "/flow.pcapng", empty = folder + "/empty.pcapng";
    // Both captures are made the same way up to the header, so the second is a valid file that
    // just holds no message.
    for (const std::string& file : {path, empty}) {
        buscapture::Writer writer;
        std::string error;
        ASSERT_TRUE(writer.create(file, false, &error)) << error;
        ASSERT_TRUE(writer.writeHeader("test", daemon.socketPath(), &error)) << error;
        if (file == empty) continue;
        // The capture's times are in microseconds: the grant at 200 ms is written as
        // 1700000000200000. The base drops out again, since the scenario holds only delays from
        // the message that triggers a step.
        for (const auto& m : flow)
            ASSERT_TRUE(writer.writeMessage(1700000000000000ll + m.atMs * 1000, m.bytes.data(),
                                            m.bytes.size(), "class=104", &error))
                << error;
    }
    // The "-" sends the scenario to standard output instead of a file.
    const evmdtest::ProgramRun run = evmdtest::runProgram(
        {TOVREL_IMSIM_PATH, "--scenario-from", path, "--write-scenario", "-"}, {}, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The spoilt status gets 201 and not 200: a send that is due together with the reply goes out
    // before it, so one millisecond more keeps it behind the grant. The release has nothing after
    // it, which gives reply = "none".
    EXPECT_EQ(run.out, "# The peer's side of the flow recorded in " + path +
                           " (5 messages), made by imsim\n"
                           "# --scenario-from: its answers, their delays and what else it sent.\n"
                           "\n"
                           "[[step]]\n"
                           "on = \"request\"\n"
                           "reply = \"grant\"\n"
                           "after_ms = 200\n"
                           "\n"
                           "[[step.send]]\n"
                           "kind = \"PhoneDeviceReady\"\n"
                           "deviceId = 7\n"
                           "after_ms = 100\n"
                           "\n"
                           "[[step.send]]\n"
                           "bytes = \"40 96 01 00  00 00 00 00  19 00 00 00  01 00 04 00  09 00 07 "
                           "00  03 00 00 00  "
                           "09 00 00 00  00 7a 00 07  01 0d d0 fe  35\"\n"
                           "after_ms = 201\n"
                           "\n"
                           "[[step]]\n"
                           "on = \"release\"\n"
                           "reply = \"none\"\n");
    const evmdtest::ProgramRun none = evmdtest::runProgram(
        {TOVREL_IMSIM_PATH, "--scenario-from", empty, "--write-scenario", "-"}, {}, 20000);
    // The same status as for a broken scenario file: the capture was readable, but its content is
    // of no use.
    EXPECT_EQ(none.exitCode, 65);
    EXPECT_EQ(none.err, "imsim: " + empty +
                            ": no flow to play: no request or release of the "
                            "library and no message of its peer\n");
    // The refusal must not leave a half-made scenario, such as its heading comment, on standard
    // output.
    EXPECT_EQ(none.out, "");
}

}  // namespace
