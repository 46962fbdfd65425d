// The course of a scenario with made-up times: which step a message applies, the order and times
// of what goes out, when a step is done, and how each expectation is decided and reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenarioparse.h"
#include "scenariorun.h"

namespace {

using imsim::Action;
using imsim::Arrival;

// Uses EXPECT because gtest's fatal assertions can't be used in a function that returns a value.
// After a parse error the test therefore goes on with whatever was parsed, and the first failure
// in its output is the one to read.
imsim::Scenario parsed(const std::string& text) {
    imsim::Scenario scenario;
    imsim::ScenarioError error;
    EXPECT_TRUE(imsim::parseScenario(text, "test.toml", &scenario, &error))
        << error.line << ":" << error.column << ": " << error.reason;
    return scenario;
}

// Makes an arrival straight from its values, with no bytes to parse. The default source 0x40001
// prints as 4.1: the group is in the upper 16 bits, the peer in the lower.
Arrival control(uint32_t value, uint16_t activity, uint32_t source = 0x40001) {
    Arrival arrival;
    arrival.kind = &imsim::vrResourceControlKind();
    // Marks the message as long enough for its kind. An arrival that is too short fails its
    // expectation, as the last test shows.
    arrival.complete = true;
    arrival.fields["vrResourceControl"].number = value;
    arrival.fields["activity"].number = activity;
    arrival.source = source;
    return arrival;
}
Arrival request(uint16_t activity = 67) { return control(77247, activity); }
Arrival release() { return control(77248, 0xFFFF); }

// What is due by nowMs, one text per action: "2500 send#1 of entry 0 step 1 to 4.1",
// "2500 reply step 1 to 4.1 activity 12".
std::vector<std::string> drain(imsim::ScenarioRun& run, const imsim::Scenario& scenario,
                               uint64_t nowMs) {
    std::vector<std::string> done;
    Action action;
    // Each call takes one action out of the run, so draining moves the run forward: a step counts
    // as done only once its last action has been taken. That is why some tests call this and
    // ignore the result.
    while (run.nextDue(nowMs, &action)) {
        // This is the time asked about, not the time at which the action was due. An action due at
        // 2700 and drained at 2800 reads "2800".
        std::string text = std::to_string(nowMs) + " ";
        switch (action.kind) {
        case Action::Kind::send:
            // The index tells apart the copies of one entry: noise = 2 gives send#0 and send#1.
            // The entry's number comes from subtracting pointers, which is valid only if the
            // scenario passed in is the very object that the run was made from.
            text += "send#" + std::to_string(action.index) + " of entry " +
                    std::to_string(action.out - scenario.steps[action.step].sends.data());
            break;
        case Action::Kind::reply: text += "reply"; break;
        case Action::Kind::notAnswering: text += "not answering"; break;
        case Action::Kind::close: text += "close"; break;
        case Action::Kind::exit: text += "exit"; break;
        }
        // Steps count from 0 in an action, but from 1 in these texts and in after_step.
        text += " step " + std::to_string(action.step + 1) + " to " + imsim::addressText(action.to);
        if (action.kind == Action::Kind::reply)
            text += " activity " + std::to_string(action.activity);
        done.push_back(text);
    }
    return done;
}

// The request at 2000 puts entry 2 at 2100, the two noise messages and the reply at 2500, and
// entry 0 at 2700. Due time decides the order, not the place in the list.
TEST(ScenarioRunTest, SendsAndTheReplyGoOutAtTheirTimesAndTheNextStepWaitsForItsTrigger) {
    const imsim::Scenario scenario = parsed(
        "[[step]]\non = \"request\"\nreply = \"grant\"\nafter_ms = 500\n"
        "send = [{ kind = \"PhoneDeviceReady\", after_ms = 700 }, { noise = 2 },\n"
        "        { kind = \"MediaDeviceReady\", after_ms = 100, to = \"5.6\" }]\n"
        "[[step]]\non = \"release\"\nthen = \"exit\"\n");
    imsim::ScenarioRun run(scenario);
    run.start(1000);
    // The largest value means that nothing is scheduled: the run waits for a message, not for a
    // time.
    EXPECT_EQ(run.nextMs(), UINT64_MAX);
    // A release before the request applies nothing: the steps are taken in order.
    run.arrived(1100, release());
    EXPECT_TRUE(drain(run, scenario, 1100).empty());
    run.arrived(2000, request(12));
    EXPECT_EQ(run.nextMs(), 2100u);
    // One millisecond early must give nothing.
    EXPECT_TRUE(drain(run, scenario, 2099).empty());
    // This entry has an address of its own. The others go to the sender of the request, 4.1.
    EXPECT_EQ(drain(run, scenario, 2100),
              std::vector<std::string>{"2100 send#0 of entry 2 step 1 to 5.6"});
    // The noise at the step's time goes out before the reply at the same time.
    EXPECT_EQ(drain(run, scenario, 2500),
              (std::vector<std::string>{"2500 send#0 of entry 1 step 1 to 4.1",
                                        "2500 send#1 of entry 1 step 1 to 4.1",
                                        "2500 reply step 1 to 4.1 activity 12"}));
    // Entry 0 is still to come, and the second step has not been triggered.
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(drain(run, scenario, 2800),
              std::vector<std::string>{"2800 send#0 of entry 0 step 1 to 4.1"});
    // A second request is not the release that the next step waits for.
    run.arrived(2900, request());
    EXPECT_TRUE(drain(run, scenario, 2900).empty());
    run.arrived(3000, release());
    // Ending is not a message, so the action carries no address and prints as 0.0.
    EXPECT_EQ(drain(run, scenario, 3000), std::vector<std::string>{"3000 exit step 2 to 0.0"});
    EXPECT_TRUE(run.finished());
    // Without any expectation there is no verdict line at all, and the run counts as held.
    EXPECT_TRUE(run.verdict(3000).empty());
    EXPECT_TRUE(run.allHeld());
}

// The first two of five equal requests use up the step with repeat = 2, and the other three fall
// to the step after it.
TEST(ScenarioRunTest, RepeatAppliesAStepThatManyTimesAndAlwaysForEver) {
    const imsim::Scenario scenario = parsed(
        "[[step]]\non = \"request\"\nreply = \"refuse\"\nresult = 9\nrepeat = 2\n"
        "[[step]]\non = \"request\"\nreply = \"none\"\nrepeat = \"always\"\n");
    imsim::ScenarioRun run(scenario);
    run.start(0);
    std::vector<std::string> seen;
    for (uint64_t t = 10; t <= 50; t += 10) {
        run.arrived(t, request());
        for (const std::string& line : drain(run, scenario, t)) seen.push_back(line);
    }
    // With reply = "none" a request still yields an action, "not answering", though no message
    // goes out for it.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "10 reply step 1 to 4.1 activity 67", "20 reply step 1 to 4.1 activity 67",
                        "30 not answering step 2 to 4.1", "40 not answering step 2 to 4.1",
                        "50 not answering step 2 to 4.1"}));
    // A step that repeats for ever is never used up, so the run stays open even when nothing is
    // due.
    EXPECT_FALSE(run.finished());
}

TEST(ScenarioRunTest, AStartStepAppliesAtOnceAndCloseComesWhenItsLastMessageIsOut) {
    const imsim::Scenario scenario = parsed(
        "[[step]]\non = \"start\"\nthen = \"close\"\n"
        "send = [{ kind = \"VRSessionStatus\", isVrSessionActive = 1, after_ms = 50 }]\n");
    imsim::ScenarioRun run(scenario);
    run.start(100);
    // No message has arrived: start() itself applied the step at 100, and its send follows 50 ms
    // later.
    EXPECT_EQ(run.nextMs(), 150u);
    // A start step has no sender to answer, so its message goes to 4.1. The close comes in the
    // same drain, right behind the last send.
    EXPECT_EQ(drain(run, scenario, 150),
              (std::vector<std::string>{"150 send#0 of entry 0 step 1 to 4.1",
                                        "150 close step 1 to 0.0"}));
    EXPECT_TRUE(run.finished());
}

// Each expectation is decided by the first message of its kind while it is open; its line says
// what was expected, what came and when (in ms since imsim's start).
TEST(ScenarioRunTest, ExpectationsAreDecidedByTheFirstMessageOfTheirKindAndReportedWhenTheyFail) {
    // Four of the five expectations fail, each in its own way: a wrong field, a message after the
    // bound, one after the bound counted from a step, and one already overdue when its message
    // comes. The last one, given by payload identifier, is met by the device notice.
    const imsim::Scenario scenario = parsed(
        "[[step]]\non = \"request\"\nafter_ms = 200\n"
        "[[expect]]\nmessage = \"request\"\nwithin_ms = 3000\nactivity = 67\n"
        "[[expect]]\nmessage = \"request\"\nwithin_ms = 1000\nfrom = \"4.1\"\n"
        "[[expect]]\nmessage = \"release\"\nwithin_ms = 500\nafter_step = 1\n"
        "[[expect]]\nmessage = \"VRSessionStatus\"\nwithin_ms = 100\nisVrSessionActive = 1\n"
        "[[expect]]\nmessage = 0x7007400\nwithin_ms = 5000\n");
    imsim::ScenarioRun run(scenario);
    // The clock starts at 1000, and the reports subtract it: the request at 2500 is "at 1500 ms".
    // That is within the 3000 ms of expectation 1 but past the 1000 ms of expectation 2, which can
    // only note it as later.
    run.start(1000);
    // The session status comes too late: its expectation failed at 1100 and notes it.
    Arrival status;
    status.kind = imsim::kindNamed("VRSessionStatus");
    status.complete = true;
    status.fields["isVrSessionActive"].number = 1;
    status.source = 0x70009;
    run.arrived(1150, status);
    // A request with another activity: the first expectation fails, the second holds.
    run.arrived(2500, request(12));
    EXPECT_TRUE(drain(run, scenario, 2500).empty());
    drain(run, scenario, 2700);  // the grant: step 1 is done, the release has 500 ms from here
    EXPECT_FALSE(run.finished());
    // Step 1 was done at 2700, so the release may come up to and including 3200. The first moment
    // at which it is too late is 3201.
    EXPECT_EQ(run.nextMs(), 3201u);
    run.arrived(3300, release());
    Arrival device;
    device.kind = imsim::kindNamed("PhoneDeviceReady");
    device.complete = true;
    device.fields["deviceId"].number = 7;
    run.arrived(3400, device);
    // The last expectation had until 6000, but it was decided at 3400. With every step done and
    // every expectation decided, the run need not wait for the bound.
    EXPECT_TRUE(run.finished());
    EXPECT_FALSE(run.allHeld());
    EXPECT_EQ(
        run.verdict(3400),
        (std::vector<std::string>{
            "imsim: expectation 1 (line 4) failed: expected request with activity 67 within "
            "3000 ms of imsim's start; came: request from 4.1 with activity 12 at 1500 ms",
            "imsim: expectation 2 (line 8) failed: expected request from 4.1 within 1000 ms "
            "of imsim's start; came: nothing within 1000 ms; later: request from 4.1 at "
            "1500 ms",
            "imsim: expectation 3 (line 12) failed: expected release within 500 ms of step 1 "
            "being done; came: nothing within 500 ms; later: release from 4.1 at 2300 ms",
            "imsim: expectation 4 (line 16) failed: expected VRSessionStatus with "
            "isVrSessionActive 1 within 100 ms of imsim's start; came: nothing within 100 ms; "
            "later: VRSessionStatus from 7.9 with isVrSessionActive 1 at 150 ms",
            "imsim: 4 of 5 expectations failed"}));
}

TEST(ScenarioRunTest, WhatIsUndecidedAtTheEndFailsWithTheReasonAndAllHeldSaysSo) {
    const imsim::Scenario scenario = parsed(
        "[[step]]\non = \"request\"\n"
        "[[expect]]\nmessage = \"release\"\nwithin_ms = 9000\nafter_step = 1\n"
        "[[expect]]\nmessage = \"request\"\nwithin_ms = 9000\n");
    {
        // This run gets no message and ends at 4000, before either bound. The first expectation
        // never opened, since step 1 was not done, while the second was open and cut short, so the
        // two reasons differ.
        imsim::ScenarioRun run(scenario);
        run.start(0);
        EXPECT_EQ(run.verdict(4000),
                  (std::vector<std::string>{
                      "imsim: expectation 1 (line 3) failed: expected release within 9000 ms of "
                      "step 1 being done; came: nothing: step 1 was never done",
                      "imsim: expectation 2 (line 7) failed: expected request within 9000 ms of "
                      "imsim's start; came: nothing before imsim ended at 4000 ms",
                      "imsim: 2 of 2 expectations failed"}));
    }
    imsim::ScenarioRun run(scenario);
    run.start(0);
    run.arrived(10, request());
    // Takes out the reply, which completes step 1. Without this the expectation of the release
    // would not be open when the release arrives at 20.
    drain(run, scenario, 10);
    run.arrived(20, release());
    EXPECT_TRUE(run.finished());
    EXPECT_TRUE(run.allHeld());
    // When all hold there is one line with their count, and none for each expectation.
    EXPECT_EQ(run.verdict(20), std::vector<std::string>{"imsim: every expectation held (2)"});
}

TEST(ScenarioRunTest, AMessageTooShortForItsKindFailsItsExpectation) {
    const imsim::Scenario scenario =
        parsed("[[expect]]\nmessage = \"VRSessionStatus\"\nwithin_ms = 100\n");
    imsim::ScenarioRun run(scenario);
    run.start(0);
    // These are 36 bytes, one fewer than the 37 of the session status that
    // scenarioprogram_test.cpp expects, which leaves none for the kind's field.
    const std::vector<uint8_t> empty = {0x40, 0x96, 0x01, 0, 0, 0,    0, 0, 24,   0,    0,    0,
                                        1,    0,    4,    0, 9, 0,    7, 0, 3,    0,    0,    0,
                                        1,    0,    0,    0, 0, 0x7a, 0, 7, 0x0D, 0xD0, 0xFE, 0xCA};
    // Goes through arrivalOf, unlike the arrivals built by hand above, because finding out that
    // the message is too short is part of the test.
    run.arrived(50, imsim::arrivalOf(empty.data(), empty.size()));
    // The expectation had until 100 but is already decided at 50: a message that is too short
    // still counts as the first of its kind, and the run does not wait for a better one.
    EXPECT_EQ(run.verdict(50),
              (std::vector<std::string>{
                  "imsim: expectation 1 (line 1) failed: expected VRSessionStatus within 100 ms of "
                  "imsim's start; came: VRSessionStatus from 7.9, too short for its class at 50 ms",
                  "imsim: 1 of 1 expectations failed"}));
}

}  // namespace
