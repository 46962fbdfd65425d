// tovrel-install --timeline and --trace on a real flow: the page and the trace are written when
// the run ends, the page of a three-second flow stays small, and both hold the request, the
// answer, both prompts and the release at the times the installer's own records give: the
// capture log's start ticks and lengths for the prompts, the library's records for the pause.
// Paths that cannot be written are refused before anything runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "host/timeline/jsonvalue.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/installflow.h"
#include "support/lineio.h"
#include "support/programrun.h"
#include "timelinepage.h"

namespace {

using installflow::Program;
using timelinetest::PageRow;

const int kFlowTimeoutMs = 60000;
const long long kPauseMicros = 2000000;

class TimelineFlowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(unit.ready()); }

    // Beside the unit's root and the capture folder.
    std::string folder() const { return unit.socket().substr(0, unit.socket().rfind('/')); }
    std::string page() const { return folder() + "/flow.html"; }
    std::string trace() const { return folder() + "/flow.json"; }

    // The whole flow on the installer's own bus and peer, with the page and the trace.
    int runFlow(const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH,
                                              "--root",
                                              unit.root(),
                                              "--language",
                                              "ENU",
                                              "--audio",
                                              "capture:" + unit.capture(),
                                              "--timeline=" + page(),
                                              "--trace=" + trace()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        if (!installer.start(arguments)) return -1;
        return installer.wait(kFlowTimeoutMs);
    }
    std::string report() const { return installer.output(); }

    installflow::UnitFolder unit;
    Program installer;
};

TEST_F(TimelineFlowTest, TheGrantedFlowsPageHoldsTheExchangeAndThePromptsAtTheInstallersTimes) {
    ASSERT_EQ(runFlow(), 0) << report();
    const std::string html = timelinetest::readText(page());
    // A page of a three-second flow.
    EXPECT_LT(html.size(), 300u * 1024) << html.size();
    const std::vector<PageRow> rows = timelinetest::eventRows(html);
    const long long origin = timelinetest::originTick(html);
    ASSERT_GE(origin, 0);

    // The prompts stand where the capture log's ticks put them, as long as their samples last.
    const std::vector<timelinetest::CapturedPrompt> captured =
        timelinetest::capturedPrompts(unit.captureLog());
    const std::vector<PageRow> prompts = timelinetest::rowsOfKind(rows, "prompt");
    ASSERT_EQ(captured.size(), 2u);
    ASSERT_EQ(prompts.size(), 2u) << html;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(prompts[i].t(), (captured[i].tick - origin) * 1000);
        EXPECT_EQ(prompts[i].d(), captured[i].frames * 1000000 / captured[i].rate);
        EXPECT_EQ(prompts[i].attribute("data-played"), "yes");
        EXPECT_NE(prompts[i].cells[3].find(captured[i].unitPath), std::string::npos);
    }
    EXPECT_EQ(prompts[0].d(), 300000);
    EXPECT_EQ(prompts[1].d(), 200000);

    // The request at least the pause after the library's first record of the sequence; the
    // answer after it, the prompts after the answer, the release after the second prompt ended.
    const PageRow* entering = timelinetest::rowWith(rows, "TovrelHelper:: notifyUser: entering...");
    const std::vector<PageRow> requests = timelinetest::rowsOfKind(rows, "request");
    const std::vector<PageRow> answers = timelinetest::rowsOfKind(rows, "answer");
    const std::vector<PageRow> releases = timelinetest::rowsOfKind(rows, "release");
    ASSERT_TRUE(entering);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_GE(requests[0].t(), entering->t() + kPauseMicros);
    EXPECT_LE(requests[0].t(), answers[0].t());
    EXPECT_LE(answers[0].t(), prompts[0].t());
    EXPECT_LE(prompts[0].t() + prompts[0].d(), prompts[1].t());
    EXPECT_GE(releases[0].t(), prompts[1].t() + prompts[1].d());
    EXPECT_NE(requests[0].cells[3].find("4.1 → 7.9 · 44 bytes · event 107000 · VrResourceControl: "
                                        "vrResourceControl: 77247, activity: 67"),
              std::string::npos);
    EXPECT_NE(answers[0].cells[3].find("VrResourceResult: vrResourceResult: 76247, activity: 67"),
              std::string::npos);
    EXPECT_EQ(answers[0].cells[2], "answer (granted)");
    EXPECT_NE(releases[0].cells[3].find("vrResourceControl: 77248, activity: 65535"),
              std::string::npos);

    // The figures on top, and the end in words.
    EXPECT_NE(html.find("<dd>ENU (0x0409, 1033)</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dd>granted (result 76247)</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dd>0: both prompts played and the release went out</dd>"),
              std::string::npos);
    const std::vector<PageRow> end = timelinetest::rowsOfKind(rows, "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].cells[3], "both prompts played and the release went out");
    EXPECT_NE(html.find("<p class=\"ending good\""), std::string::npos);
    // The phases in their order, each where the library's records put it.
    const std::vector<PageRow> phases = timelinetest::rowsOfKind(rows, "phase");
    std::vector<std::string> names;
    for (const PageRow& phase : phases) names.push_back(phase.attribute("data-name"));
    EXPECT_EQ(names, (std::vector<std::string>{"pause", "wait", "playback", "release"}));
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases[0].t(), entering->t());
    EXPECT_GE(phases[0].d(), kPauseMicros);
    EXPECT_LE(phases[2].t(), prompts[0].t());
    EXPECT_GE(phases[2].t() + phases[2].d(), prompts[1].t() + prompts[1].d());
}

TEST_F(TimelineFlowTest, TheTraceHasTheLanesAndItsSpansAreThePages) {
    ASSERT_EQ(runFlow(), 0) << report();
    const std::vector<PageRow> rows = timelinetest::eventRows(timelinetest::readText(page()));
    jsontest::Value document;
    std::string error;
    ASSERT_TRUE(jsontest::parse(timelinetest::readText(trace()), &document, &error)) << error;
    EXPECT_EQ(document["displayTimeUnit"].text, "ms");
    EXPECT_EQ(document["otherData"]["result"].text, "granted (result 76247)");

    std::set<std::string> processes, threads;
    std::vector<const jsontest::Value*> spans, messages;
    for (const jsontest::Value& event : document["traceEvents"].items) {
        const std::string phase = event["ph"].text;
        if (phase == "M" && event["name"].text == "process_name")
            processes.insert(event["args"]["name"].text);
        if (phase == "M" && event["name"].text == "thread_name")
            threads.insert(event["args"]["name"].text);
        if (phase == "X" && (event["cat"].text == "audio" || event["cat"].text == "phase"))
            spans.push_back(&event);
        if (phase == "X" && event["cat"].text == "bus" && event["args"].has("kind"))
            messages.push_back(&event);
    }
    EXPECT_EQ(processes, (std::set<std::string>{"library records", "bus", "audio", "phases"}));
    EXPECT_TRUE(threads.count("4.1 the library"));
    EXPECT_TRUE(threads.count("7.9 the interaction manager"));
    EXPECT_TRUE(threads.count("debugger output"));

    // Each span of the trace is a row of the page's, at the same start for the same length.
    std::vector<const PageRow*> pageSpans;
    for (const PageRow& row : rows)
        if (row.attribute("data-kind") == "prompt" || row.attribute("data-kind") == "phase")
            pageSpans.push_back(&row);
    ASSERT_EQ(spans.size(), 6u);
    ASSERT_EQ(pageSpans.size(), spans.size());
    for (const jsontest::Value* span : spans) {
        SCOPED_TRACE(span->members.at("name").text);
        bool matched = false;
        for (const PageRow* row : pageSpans)
            matched |= row->t() == static_cast<long long>((*span)["ts"].numeric) &&
                       row->d() == static_cast<long long>((*span)["dur"].numeric);
        EXPECT_TRUE(matched);
    }
    // The exchange: the same moments in both.
    for (const char* kind : {"request", "answer", "release"}) {
        SCOPED_TRACE(kind);
        const std::vector<PageRow> page = timelinetest::rowsOfKind(rows, kind);
        ASSERT_EQ(page.size(), 1u);
        size_t found = 0;
        for (const jsontest::Value* message : messages) {
            if ((*message)["name"].text != kind) continue;
            ++found;
            EXPECT_EQ(static_cast<long long>((*message)["ts"].numeric), page[0].t());
        }
        EXPECT_EQ(found, 1u);
    }
}

TEST_F(TimelineFlowTest, PathsThatCannotBeWrittenAreRefusedBeforeTheFlowRuns) {
    const std::string missing = unit.capture() + "/missing/flow.html";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--timeline", missing},
         73,
         "tovrel-install: cannot write " + missing + ": No such file or directory\n"},
        {{"--trace=" + unit.capture()},
         73,
         "tovrel-install: cannot write " + unit.capture() + ": Is a directory\n"},
        {{"--timeline=x.html", "--trace=x.html"},
         64,
         "tovrel-install: --timeline and --trace name the same file 'x.html'\n"
         "Try 'tovrel-install --help'.\n"},
        {{"--uninstall", "--timeline=x.html"},
         64,
         "tovrel-install: --timeline is not used with --uninstall\n"
         "Try 'tovrel-install --help'.\n"},
        {{"--uninstall", "--trace=x.json"},
         64,
         "tovrel-install: --trace is not used with --uninstall\n"
         "Try 'tovrel-install --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH, "--root", unit.root(),
                                              "--audio", "null"};
        if (c.arguments[0] == "--uninstall") arguments = {TOVREL_TOVREL_INSTALL_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const evmdtest::ProgramRun run = evmdtest::runProgram(arguments, {}, 20000);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.err, c.message);
        // Nothing ran: the library was never loaded.
        EXPECT_EQ(run.out.find("TovrelCab::"), std::string::npos) << run.out;
    }
}

// A flow ended by SIGINT in the library's pause: its page says so, in the pause.
TEST_F(TimelineFlowTest, AnInterruptedFlowsPageSaysWhereTheSignalCame) {
    std::vector<std::string> arguments = {TOVREL_TOVREL_INSTALL_PATH,
                                          "--root",
                                          unit.root(),
                                          "--language",
                                          "ENU",
                                          "--audio",
                                          "null",
                                          "--timeline=" + page(),
                                          "--trace=" + trace()};
    ASSERT_TRUE(installer.start(arguments));
    // The sequence's first record: the pause of two seconds follows at once.
    ASSERT_TRUE(installer.waitForLine("TovrelHelper:: notifyUser: entering...", kFlowTimeoutMs))
        << report();
    installer.signal(SIGINT);
    ASSERT_EQ(installer.wait(kFlowTimeoutMs), 130) << report();
    const std::vector<PageRow> end =
        timelinetest::rowsOfKind(timelinetest::eventRows(timelinetest::readText(page())), "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].attribute("data-phase"), "the pause before the request");
    EXPECT_EQ(end[0].cells[3],
              "interrupted by SIGINT: the installer ended the flow as on a lost bus");
    jsontest::Value document;
    std::string error;
    ASSERT_TRUE(jsontest::parse(timelinetest::readText(trace()), &document, &error)) << error;
    EXPECT_EQ(document["otherData"]["exit status"].text, "130: interrupted by SIGINT");
}

// A run that ends before the library's flow still leaves its page, which says why.
TEST_F(TimelineFlowTest, ARunThatCannotReachItsBusStillWritesItsPage) {
    ASSERT_EQ(runFlow({"--bus", unit.socket()}), 69) << report();
    const std::string html = timelinetest::readText(page());
    EXPECT_NE(html.find("<dd>the library was not loaded</dd>"), std::string::npos);
    const std::vector<PageRow> end = timelinetest::rowsOfKind(timelinetest::eventRows(html), "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].cells[3],
              "the run ended before the library&#39;s flow: no event manager at the bus path, the "
              "bus lost before the answer, the peer or the setup library unavailable");
    jsontest::Value document;
    std::string error;
    EXPECT_TRUE(jsontest::parse(timelinetest::readText(trace()), &document, &error)) << error;
}

}  // namespace
