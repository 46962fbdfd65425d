// The timeline pages in a real browser, Debian's chromium headless: the page of a granted flow,
// of a refused one and of a lost bus loads without a script error, its DOM holds the request,
// the answer, both prompts and the release in time order at the installer's times and says where
// a failed flow ended; its screenshot is no blank page. A capture of 100,000 messages drawn by
// evmspy stays under 5 MB and renders within 10 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "host/buscapture/capturetest.h"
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

#define REQUIRE_CHROMIUM()                                                                     \
    if (browsertest::chromiumPath().empty())                                                   \
    GTEST_SKIP() << "chromium is not installed (scripts/test.sh installs it: apt-get install " \
                    "chromium; TOVREL_CHROMIUM names another)"

const int kFlowTimeoutMs = 60000;
// A page of a few hundred kilobytes loads in well under a second; the bound is for a busy box.
const int kBrowserTimeoutMs = 60000;
// What the large capture's page must render within.
const int kLargePageRenderMs = 10000;

// "2.003 s": the time cell of a row at t microseconds.
std::string secondsCell(long long t) {
    char text[32];
    snprintf(text, sizeof text, "%lld.%03lld s", t / 1000000, t % 1000000 / 1000);
    return text;
}

class TimelineBrowserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(unit.ready()); }

    std::string folder() const { return unit.socket().substr(0, unit.socket().rfind('/')); }
    std::string page() const { return folder() + "/flow.html"; }

    std::vector<std::string> flowArguments(const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {
            TOVREL_TOVREL_INSTALL_PATH,  "--root",     unit.root(), "--language", "ENU", "--audio",
            "capture:" + unit.capture(), "--timeline", page()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    int runFlow(const std::vector<std::string>& more = {}) {
        if (!installer.start(flowArguments(more))) return -1;
        return installer.wait(kFlowTimeoutMs);
    }

    // The page loaded in the browser: its DOM after the scripts ran, which reported no error.
    std::string loadedDom() {
        const browsertest::Run run = browsertest::dumpDom(page(), kBrowserTimeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(timelinetest::rootAttribute(run.out, "data-script"), "ready") << run.err;
        EXPECT_EQ(timelinetest::rootAttribute(run.out, "data-script-error"), "");
        EXPECT_EQ(run.err.find("Uncaught"), std::string::npos) << run.err;
        return run.out;
    }

    installflow::UnitFolder unit;
    Program installer;
};

TEST_F(TimelineBrowserTest, TheGrantedFlowsPageShowsTheExchangeAndThePromptsInTimeOrder) {
    REQUIRE_CHROMIUM();
    ASSERT_EQ(runFlow(), 0) << installer.output();
    const std::string dom = loadedDom();
    const std::vector<PageRow> rows = timelinetest::eventRows(dom);
    const long long origin = timelinetest::originTick(dom);
    ASSERT_GE(origin, 0) << dom.substr(0, 2000);

    // The five events of the exchange and the playback, in the table's order, which is the
    // order of their times.
    std::vector<const PageRow*> sequence;
    for (const PageRow& row : rows) {
        const std::string kind = row.attribute("data-kind");
        if (kind == "request" || kind == "answer" || kind == "prompt" || kind == "release")
            sequence.push_back(&row);
    }
    ASSERT_EQ(sequence.size(), 5u) << dom;
    const char* const kinds[] = {"request", "answer", "prompt", "prompt", "release"};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sequence[i]->attribute("data-kind"), kinds[i]);
        if (i > 0) {
            EXPECT_LE(sequence[i - 1]->t(), sequence[i]->t());
        }
        // Each with its time, to the millisecond, in its first cell.
        EXPECT_EQ(sequence[i]->cells[0], secondsCell(sequence[i]->t()));
    }
    // The prompts where the installer's capture log puts them.
    const std::vector<timelinetest::CapturedPrompt> captured =
        timelinetest::capturedPrompts(unit.captureLog());
    ASSERT_EQ(captured.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sequence[2 + i]->t(), (captured[i].tick - origin) * 1000);
        EXPECT_EQ(sequence[2 + i]->d(), captured[i].frames * 1000000 / captured[i].rate);
        EXPECT_EQ(sequence[2 + i]->cells[2], "prompt " + std::to_string(i + 1));
    }
    EXPECT_GE(sequence[4]->t(), sequence[3]->t() + sequence[3]->d());
    // The drawing is there with the same events.
    EXPECT_NE(dom.find("<circle class=\"mark request\""), std::string::npos);
    EXPECT_NE(dom.find("<line class=\"arrow release\""), std::string::npos);
    EXPECT_NE(dom.find("<svg class=\"wave\""), std::string::npos);

    // A screenshot of it is no blank page.
    if (!browsertest::canReadPng()) GTEST_SKIP() << "no zlib in this build to read the screenshot";
    const std::string png = folder() + "/flow.png";
    const browsertest::Run shot =
        browsertest::screenshot(page(), png, 1320, 900, kBrowserTimeoutMs);
    ASSERT_EQ(shot.exitCode, 0) << shot.err;
    browsertest::Pixels pixels;
    std::string error;
    ASSERT_TRUE(browsertest::readPng(png, &pixels, &error)) << error;
    EXPECT_EQ(pixels.width, 1320u);
    EXPECT_EQ(pixels.height, 900u);
    // More than a tenth of it is drawn, in many colours.
    EXPECT_LT(pixels.backgroundPixels, pixels.pixels * 9 / 10);
    EXPECT_GE(pixels.colours, 16u);
}

TEST_F(TimelineBrowserTest, TheRefusedFlowsPageSaysThatItEndedInTheWaitForTheAnswer) {
    REQUIRE_CHROMIUM();
    ASSERT_EQ(runFlow({"--result", "1"}), 1) << installer.output();
    const std::string dom = loadedDom();
    const std::vector<PageRow> rows = timelinetest::eventRows(dom);
    const std::vector<PageRow> end = timelinetest::rowsOfKind(rows, "end");
    ASSERT_EQ(end.size(), 1u) << dom;
    EXPECT_EQ(end[0].attribute("data-phase"), "the wait for the answer");
    EXPECT_EQ(end[0].cells[3],
              "the interaction manager refused the VR bus (result 1): nothing was "
              "played and no release was sent");
    const std::vector<PageRow> answers = timelinetest::rowsOfKind(rows, "answer");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].cells[2], "answer (refused)");
    EXPECT_EQ(end[0].t(), answers[0].t());
    EXPECT_TRUE(timelinetest::rowsOfKind(rows, "prompt").empty());
    EXPECT_TRUE(timelinetest::rowsOfKind(rows, "release").empty());
    EXPECT_NE(dom.find("<p class=\"ending bad\" data-kind=\"end\" data-t=\"" +
                       std::to_string(end[0].t()) + "\">Ended in the wait for the answer at " +
                       secondsCell(end[0].t()) + ": the interaction manager refused"),
              std::string::npos);
    EXPECT_NE(dom.find("<dd>refused (result 1)</dd>"), std::string::npos);
}

TEST_F(TimelineBrowserTest, TheLostBusPageSaysThatTheWaitEndedByItsFailedReads) {
    REQUIRE_CHROMIUM();
    evmdtest::Daemon daemon;
    ASSERT_TRUE(daemon.start(unit.socket()));
    Program peer;
    ASSERT_TRUE(peer.start({TOVREL_IMSIM_PATH, "--bus", unit.socket(), "--no-answer"}));
    ASSERT_TRUE(peer.waitForLine("imsim: ready", 10000));
    ASSERT_TRUE(installer.start(flowArguments({"--bus", unit.socket(), "--no-peer"})));
    ASSERT_TRUE(peer.waitForLine("imsim: not answering (--no-answer)", kFlowTimeoutMs))
        << installer.output();
    // The request has reached the installer's own observer too before the bus goes.
    ASSERT_TRUE(evmdtest::busSettled(unit.socket()));
    daemon.kill();
    ASSERT_EQ(installer.wait(kFlowTimeoutMs), 69) << installer.output();
    peer.wait(5000);

    const std::string dom = loadedDom();
    const std::vector<PageRow> rows = timelinetest::eventRows(dom);
    const std::vector<PageRow> end = timelinetest::rowsOfKind(rows, "end");
    ASSERT_EQ(end.size(), 1u) << dom;
    EXPECT_EQ(end[0].attribute("data-phase"), "the wait for the answer");
    EXPECT_EQ(end[0].cells[3], "lost the event manager at " + unit.socket() +
                                   " (the event manager closed the connection); the library "
                                   "gave up after 50 failed reads in a row");
    const PageRow* gaveUp = timelinetest::rowWith(
        rows, "TovrelHelper:: notifyUser: 50 reads in a row failed, giving up!");
    ASSERT_TRUE(gaveUp);
    EXPECT_EQ(end[0].t(), gaveUp->t());
    std::vector<PageRow> wait;
    for (const PageRow& phase : timelinetest::rowsOfKind(rows, "phase"))
        if (phase.attribute("data-name") == "wait") wait.push_back(phase);
    ASSERT_EQ(wait.size(), 1u);
    EXPECT_EQ(wait[0].attribute("class"), "failed");
    EXPECT_NE(wait[0].cells[3].find("50 reads failed · 50 × failed read"), std::string::npos)
        << wait[0].cells[3];
    EXPECT_EQ(wait[0].t() + wait[0].d(), end[0].t());
    EXPECT_EQ(timelinetest::rowsOfKind(rows, "request").size(), 1u);
    EXPECT_TRUE(timelinetest::rowsOfKind(rows, "answer").empty());
}

TEST_F(TimelineBrowserTest, AHundredThousandMessageCaptureIsDrawnSmallAndRendersInTime) {
    REQUIRE_CHROMIUM();
    std::vector<capturetest::Recorded> messages;
    const size_t kMessages = 100000;
    messages.reserve(kMessages);
    for (size_t i = 0; i < kMessages; ++i) {
        std::vector<unsigned char> bytes = capturetest::frameworkMessage(
            0x40001, 0x70009, static_cast<uint32_t>(i), 0x7007a00, {1});
        // Every thousandth without its magic word: refused.
        if (i % 1000 == 999) bytes.back() = 0;
        messages.push_back({1700000000000000000ull + i * 100000ull, bytes});
    }
    const std::string capture = folder() + "/busy.pcapng";
    ASSERT_TRUE(capturetest::writeFile(capture, capturetest::captureOf(messages)));
    const std::string large = folder() + "/busy.html";
    const std::string trace = folder() + "/busy.json";
    const evmdtest::ProgramRun drawn = evmdtest::runProgram(
        {TOVREL_EVMSPY_PATH, "--read", capture, "--timeline", large, "--trace", trace}, {}, 120000);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.out, "");
    EXPECT_EQ(drawn.err, "evmspy: 100000 messages drawn into " + large +
                             "\nevmspy: 100000 messages written into " + trace + "\n");
    const std::string html = timelinetest::readText(large);
    EXPECT_LT(html.size(), 5u * 1024 * 1024) << html.size();
    EXPECT_NE(
        html.find("<tr data-kind=\"VRSessionStatus\"><td>VRSessionStatus</td><td>99900</td></tr>"),
        std::string::npos);
    EXPECT_NE(html.find("<tr data-kind=\"refused\"><td>refused</td><td>100</td></tr>"),
              std::string::npos);

    const browsertest::Run run = browsertest::dumpDom(large, kLargePageRenderMs);
    EXPECT_EQ(run.exitCode, 0) << "not rendered within " << kLargePageRenderMs << " ms\n"
                               << run.err;
    EXPECT_EQ(timelinetest::rootAttribute(run.out, "data-script"), "ready");
    EXPECT_EQ(run.err.find("Uncaught"), std::string::npos) << run.err;
    EXPECT_EQ(timelinetest::rowsOfKind(timelinetest::eventRows(run.out), "refused").size(), 100u);

    // The trace has every message.
    jsontest::Value document;
    std::string error;
    ASSERT_TRUE(jsontest::parse(timelinetest::readText(trace), &document, &error)) << error;
    size_t inTrace = 0;
    for (const jsontest::Value& event : document["traceEvents"].items)
        inTrace += event["ph"].text == "X" && event["args"].has("kind");
    EXPECT_EQ(inTrace, kMessages);
}

}  // namespace
