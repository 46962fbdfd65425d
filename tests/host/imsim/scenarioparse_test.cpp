// The scenario reader and writer in-process: what a file means, the faults of a file with their
// places, and the text that the writer makes, which the reader takes back as the same scenario.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenariofile.h"
#include "scenarioparse.h"
#include "scenariowrite.h"

namespace {

imsim::Scenario parsed(const std::string& text) {
    imsim::Scenario scenario;
    imsim::ScenarioError error;
    EXPECT_TRUE(imsim::parseScenario(text, "test.toml", &scenario, &error))
        << error.line << ":" << error.column << ": " << error.reason;
    return scenario;
}

std::vector<std::string> shippedScenarios() {
    std::vector<std::string> names;
    DIR* folder = opendir(TOVREL_SCENARIOS_DIR);
    if (!folder) return names;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0)
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScenarioParseTest, AStepWithItsRepliesSendsAndThenAndAnExpectationWithFields) {
    const imsim::Scenario scenario = parsed(
        "# a comment\n"
        "[[step]]\n"
        "on = \"request\"\n"
        "reply = \"refuse\"\n"
        "result = 4711\n"
        "after_ms = 31000\n"
        "repeat = 3\n"
        "send = [{ kind = \"BrevixCommand\", grammarId = -5, commandString = \"Call\" },\n"
        "        { malformed = \"too-short\", kind = 0x7006600, appControl = 15201, count = 2, "
        "after_ms = 10, to = \"5.17\" },\n"
        "        { bytes = \"0c000000 00000000 00000000\" }]\n"
        "[[step]]\n"
        "on = \"PTTOverride\"\n"
        "reply = { kind = \"VrResourceRevoked\" }\n"
        "then = \"close\"\n"
        "[[expect]]\n"
        "message = \"release\"\n"
        "within_ms = 2000\n"
        "after_step = 1\n"
        "from = \"4.1\"\n"
        "activity = 65535\n");
    ASSERT_EQ(scenario.steps.size(), 2u);
    const imsim::Step& first = scenario.steps[0];
    EXPECT_EQ(first.at.line, 2);
    EXPECT_EQ(first.at.column, 1);
    EXPECT_EQ(first.origin, "step 1");
    EXPECT_EQ(first.on.kind, imsim::Trigger::Kind::request);
    EXPECT_EQ(first.reply.form, imsim::Reply::Form::result);
    EXPECT_EQ(first.reply.result, 4711u);
    EXPECT_EQ(first.afterMs, 31000u);
    EXPECT_EQ(first.repeat, 3u);
    ASSERT_EQ(first.sends.size(), 3u);
    EXPECT_EQ(first.sends[0].form, imsim::Outgoing::Form::kind);
    EXPECT_STREQ(first.sends[0].kind->name, "BrevixCommand");
    EXPECT_EQ(first.sends[0].fields.at("grammarId").number, 0xFFFFFFFBu);
    EXPECT_EQ(first.sends[0].fields.at("commandString").text, "Call");
    EXPECT_FALSE(first.sends[0].afterSet);
    EXPECT_EQ(first.sends[1].form, imsim::Outgoing::Form::malformed);
    EXPECT_EQ(first.sends[1].malformation, imsim::Malformation::tooShort);
    EXPECT_STREQ(first.sends[1].kind->name, "BrevixAppControl");
    EXPECT_EQ(first.sends[1].fields.at("appControl").number, 15201u);
    EXPECT_EQ(first.sends[1].count, 2u);
    EXPECT_EQ(first.sends[1].afterMs, 10u);
    EXPECT_EQ(first.sends[1].to, 0x50011u);
    EXPECT_EQ(first.sends[2].bytes, std::vector<uint8_t>({12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const imsim::Step& second = scenario.steps[1];
    EXPECT_STREQ(second.on.messageKind->name, "PTTOverride");
    EXPECT_EQ(second.reply.form, imsim::Reply::Form::message);
    EXPECT_STREQ(second.reply.message.kind->name, "VrResourceRevoked");
    EXPECT_EQ(second.then, imsim::Step::Then::close);
    ASSERT_EQ(scenario.expectations.size(), 1u);
    const imsim::Expectation& expectation = scenario.expectations[0];
    EXPECT_EQ(expectation.at.line, 15);
    EXPECT_EQ(expectation.message.kind, imsim::Trigger::Kind::release);
    EXPECT_EQ(expectation.withinMs, 2000u);
    EXPECT_EQ(expectation.afterStep, 1u);
    EXPECT_TRUE(expectation.fromSet);
    EXPECT_EQ(expectation.from, 0x40001u);
    EXPECT_EQ(expectation.fields.size(), 1u);
    EXPECT_EQ(expectation.fields.at("activity").number, 65535u);
}

TEST(ScenarioParseTest, ARequestStepWithoutReplyAnswersWithItsResultOrTheGrant) {
    EXPECT_EQ(parsed("[[step]]\non = \"request\"\n").steps[0].reply.result, 76247u);
    const imsim::Scenario scenario = parsed("[[step]]\non = \"request\"\nresult = 3\n");
    EXPECT_EQ(scenario.steps[0].reply.form, imsim::Reply::Form::result);
    EXPECT_EQ(scenario.steps[0].reply.result, 3u);
    EXPECT_EQ(parsed("[[step]]\non = \"release\"\n").steps[0].reply.form, imsim::Reply::Form::none);
}

// Every shipped scenario, the answer flags' scenarios and a scenario of every form: written and
// read back, the same scenario; written again, the same text.
TEST(ScenarioParseTest, TheWrittenTextReadsBackAsTheSameScenario) {
    std::vector<std::pair<std::string, imsim::Scenario>> cases;
    for (const std::string& name : shippedScenarios()) {
        imsim::Scenario scenario;
        std::string failure;
        ASSERT_EQ(imsim::loadScenarioFile(std::string(TOVREL_SCENARIOS_DIR) + "/" + name, &scenario,
                                          &failure),
                  0)
            << failure;
        cases.push_back({name, scenario});
    }
    ASSERT_GE(cases.size(), 7u);
    imsim::AnswerFlags flags;
    cases.push_back({"the default flags", imsim::scenarioOfFlags(flags)});
    flags.once = true;
    flags.delayMs = 300;
    flags.noise = 5;
    flags.malformed = 7;
    flags.result = 9;
    cases.push_back({"--once --delay --noise --malformed --result", imsim::scenarioOfFlags(flags)});
    flags.noAnswer = true;
    cases.push_back({"--once --no-answer", imsim::scenarioOfFlags(flags)});
    cases.push_back(
        {"every form",
         parsed(
             "[[step]]\non = \"start\"\nsend = [{ kind = \"VrPopupClosed\" }]\n"
             "[[step]]\non = 0x7006300\nreply = { kind = \"BrevixPerformInteraction\", appId = -1, "
             "initialPrompt = \"Say \\\"yes\\\"\\n\", grammarIds = [1, 4294967295], activityId = "
             "65535, "
             "helpItems = [{ name = \"\\u0001Call\", id = 3, imageType = -7, imageName = \"a.png\" "
             "}] }\n"
             "after_ms = 3600000\nrepeat = 1000000\n"
             "send = [{ noise = 1000000 }, { malformed = \"in-turn\", count = 9, after_ms = 0 },\n"
             "        { malformed = \"header-size\", kind = \"ConnectBluetoothDevice\", "
             "bluetoothAddress = 9223372036854775807, to = \"0.65535\" },\n"
             "        { bytes = \"00 11 22 33 44 55 66 77 88 99 aa bb cc\" }]\n"
             "[[step]]\non = \"release\"\nreply = \"refuse\"\nthen = \"exit\"\n"
             "[[expect]]\nmessage = \"BrevixCommand\"\nwithin_ms = 0\ncommandString = \"\u00e9\"\n"
             "[[expect]]\nmessage = \"request\"\nwithin_ms = 1\nafter_step = 3\nfrom = "
             "\"65535.0\"\n")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string text = imsim::writeScenario(c.second, "made by a test\n\nfor " + c.first);
        imsim::Scenario back;
        imsim::ScenarioError error;
        ASSERT_TRUE(imsim::parseScenario(text, "written.toml", &back, &error))
            << error.line << ":" << error.column << ": " << error.reason << "\n"
            << text;
        EXPECT_TRUE(back == c.second) << text;
        EXPECT_EQ(imsim::writeScenario(back, "made by a test\n\nfor " + c.first), text);
    }
}

TEST(ScenarioParseTest, TheWriterShowsEachKeyOnlyWhereItDiffersFromItsDefault) {
    imsim::AnswerFlags flags;
    flags.once = true;
    flags.noise = 2;
    EXPECT_EQ(imsim::writeScenario(imsim::scenarioOfFlags(flags), "--once --noise 2"),
              "# --once --noise 2\n"
              "\n"
              "[[step]]\n"
              "on = \"request\"\n"
              "reply = \"grant\"\n"
              "\n"
              "[[step.send]]\n"
              "noise = 2\n"
              "\n"
              "[[step]]\n"
              "on = \"release\"\n"
              "reply = \"none\"\n"
              "then = \"exit\"\n");
}

}  // namespace
