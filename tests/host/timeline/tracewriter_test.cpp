// The trace of the small flow byte for byte, and what Chrome's trace format asks of it: a
// process a lane with its name, a thread a row, the exchange's flow events bound to a slice on
// each end, the prompt and the phase as complete events with their durations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/timeline/jsonvalue.h"
#include "host/timeline/timelinemodel.h"
#include "timeline/tracewriter.h"

namespace {

TEST(TraceWriterTest, TheSmallFlowGivesExactlyThisDocument) {
    const std::string expected =
        "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"title\":\"a small flow\","
        "\"language\":\"ENU (0x0409, 1033)\",\"exit status\":\"0: done\"},\"traceEvents\":[\n"
        "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"tid\":0,\"args\":{\"name\":\"library "
        "records\"}},\n"
        "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":1,\"tid\":0,\"args\":{\"sort_"
        "index\":1}},\n"
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"debugger "
        "output\"}},\n"
        "{\"name\":\"TovrelCab:: DllMain "
        "DLL_PROCESS_ATTACH...\",\"cat\":\"record\",\"ph\":\"i\",\"s\":\"t\",\"ts\":0,\"pid\":1,"
        "\"tid\":1,\"args\":{\"level\":\"info\"}},\n"
        "{\"name\":\"tovrel/tovrelhelper(153) : CORE_ASSERT COND 'false' failed in function "
        "'notifyUser'\",\"cat\":\"record\",\"ph\":\"i\",\"s\":\"t\",\"ts\":1500,\"pid\":1,\"tid\":"
        "1,\"args\":{\"level\":\"assertion\"}},\n"
        "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":2,\"tid\":0,\"args\":{\"name\":\"bus\"}},"
        "\n"
        "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":2,\"tid\":0,\"args\":{\"sort_"
        "index\":2}},\n"
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":2,\"tid\":1,\"args\":{\"name\":\"4.1 the "
        "library\"}},\n"
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":2,\"tid\":2,\"args\":{\"name\":\"7.9 the "
        "interaction manager\"}},\n"
        "{\"name\":\"request\",\"cat\":\"bus\",\"ph\":\"X\",\"ts\":2000000,\"pid\":2,\"tid\":1,"
        "\"dur\":0,\"args\":{\"kind\":\"VrResourceControl\",\"text\":\"VrResourceControl: "
        "vrResourceControl: 77247, activity: "
        "67\",\"from\":\"4.1\",\"to\":\"7.9\",\"bytes\":44,\"eventId\":107000,\"verdict\":"
        "\"decoded\"}},\n"
        "{\"name\":\"request\",\"cat\":\"bus\",\"ph\":\"X\",\"ts\":2000000,\"pid\":2,\"tid\":2,"
        "\"dur\":0,\"args\":{\"received\":\"from 4.1\"}},\n"
        "{\"name\":\"request\",\"cat\":\"exchange\",\"ph\":\"s\",\"id\":1,\"ts\":2000000,\"pid\":2,"
        "\"tid\":1},\n"
        "{\"name\":\"request\",\"cat\":\"exchange\",\"ph\":\"f\",\"bp\":\"e\",\"id\":1,\"ts\":"
        "2000000,\"pid\":2,\"tid\":2},\n"
        "{\"name\":\"answer\",\"cat\":\"bus\",\"ph\":\"X\",\"ts\":2001000,\"pid\":2,\"tid\":2,"
        "\"dur\":0,\"args\":{\"kind\":\"VrResourceResult\",\"text\":\"VrResourceResult: "
        "vrResourceResult: 76247, activity: "
        "67\",\"from\":\"7.9\",\"to\":\"4.1\",\"bytes\":44,\"eventId\":104000,\"verdict\":"
        "\"decoded\"}},\n"
        "{\"name\":\"answer\",\"cat\":\"bus\",\"ph\":\"X\",\"ts\":2001000,\"pid\":2,\"tid\":1,"
        "\"dur\":0,\"args\":{\"received\":\"from 7.9\"}},\n"
        "{\"name\":\"answer\",\"cat\":\"exchange\",\"ph\":\"s\",\"id\":2,\"ts\":2001000,\"pid\":2,"
        "\"tid\":2},\n"
        "{\"name\":\"answer\",\"cat\":\"exchange\",\"ph\":\"f\",\"bp\":\"e\",\"id\":2,\"ts\":"
        "2001000,\"pid\":2,\"tid\":1},\n"
        "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":3,\"tid\":0,\"args\":{\"name\":\"audio\"}}"
        ",\n"
        "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":3,\"tid\":0,\"args\":{\"sort_"
        "index\":3}},\n"
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":3,\"tid\":1,\"args\":{\"name\":\"prompts\"}"
        "},\n"
        "{\"name\":\"prompt 1: "
        "\\\\UserData\\\\Tovrel\\\\ENU_99054.wav\",\"cat\":\"audio\",\"ph\":\"X\",\"ts\":2002000,"
        "\"pid\":3,\"tid\":1,\"dur\":300000,\"args\":{\"unitPath\":\"\\\\UserData\\\\Tovrel\\\\ENU_"
        "99054.wav\",\"hostPath\":\"/root/UserData/Tovrel/"
        "ENU_99054.wav\",\"played\":\"yes\",\"sink\":\"null\"}},\n"
        "{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":4,\"tid\":0,\"args\":{\"name\":\"phases\"}"
        "},\n"
        "{\"name\":\"process_sort_index\",\"ph\":\"M\",\"pid\":4,\"tid\":0,\"args\":{\"sort_"
        "index\":4}},\n"
        "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":4,\"tid\":1,\"args\":{\"name\":\"the "
        "flow\"}},\n"
        "{\"name\":\"pause before the "
        "request\",\"cat\":\"phase\",\"ph\":\"X\",\"ts\":0,\"pid\":4,\"tid\":1,\"dur\":2000000,"
        "\"args\":{\"id\":\"pause\",\"detail\":\"2 s\",\"failed\":\"no\"}},\n"
        "{\"name\":\"ended: both prompts "
        "played\",\"cat\":\"phase\",\"ph\":\"i\",\"s\":\"p\",\"ts\":2400000,\"pid\":4,\"tid\":1,"
        "\"args\":{\"phase\":\"\"}}\n"
        "]}\n";
    EXPECT_EQ(timeline::traceOf(timelinetest::smallFlow()), expected);
}

TEST(TraceWriterTest, EveryEventHasWhatTheFormatAsksForAndTheFlowEventsPairUp) {
    jsontest::Value trace;
    std::string error;
    ASSERT_TRUE(jsontest::parse(timeline::traceOf(timelinetest::smallFlow()), &trace, &error))
        << error;
    const jsontest::Value& events = trace["traceEvents"];
    ASSERT_EQ(events.type, jsontest::Value::array);
    std::map<double, std::vector<std::string>> flowEnds;
    for (const jsontest::Value& event : events.items) {
        SCOPED_TRACE(event["name"].text);
        EXPECT_EQ(event["name"].type, jsontest::Value::string);
        EXPECT_EQ(event["pid"].type, jsontest::Value::number);
        EXPECT_EQ(event["tid"].type, jsontest::Value::number);
        const std::string phase = event["ph"].text;
        ASSERT_TRUE(phase == "M" || phase == "i" || phase == "X" || phase == "s" || phase == "f")
            << phase;
        if (phase == "M") continue;
        EXPECT_EQ(event["ts"].type, jsontest::Value::number);
        if (phase == "X") {
            EXPECT_EQ(event["dur"].type, jsontest::Value::number);
        }
        if (phase == "s" || phase == "f") {
            flowEnds[event["id"].numeric].push_back(phase);
            // The slice the flow binds to stands at the same moment on the same thread.
            bool bound = false;
            for (const jsontest::Value& slice : events.items)
                bound |= slice["ph"].text == "X" && slice["ts"].numeric == event["ts"].numeric &&
                         slice["tid"].numeric == event["tid"].numeric &&
                         slice["pid"].numeric == event["pid"].numeric;
            EXPECT_TRUE(bound);
        }
    }
    ASSERT_EQ(flowEnds.size(), 2u);
    for (const auto& flow : flowEnds) EXPECT_EQ(flow.second, (std::vector<std::string>{"s", "f"}));
}

TEST(TraceWriterTest, TextsThatAreNoValidJsonAreEscapedOrReplaced) {
    timeline::FlowModel model;
    model.busLane = model.audioLane = model.phaseLane = false;
    model.records = {
        {7, timeline::Level::error, "quote \" back \\ tab \t nl \n bell \x07 bad \xC3("}};
    const std::string trace = timeline::traceOf(model);
    EXPECT_NE(
        trace.find(
            "\"name\":\"quote \\\" back \\\\ tab \\t nl \\n bell \\u0007 bad \xEF\xBF\xBD(\""),
        std::string::npos)
        << trace;
    jsontest::Value value;
    std::string error;
    EXPECT_TRUE(jsontest::parse(trace, &value, &error)) << error;
}

}  // namespace
