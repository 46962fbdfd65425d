// The page of the small flow: the figures and the end in words at the top, each event drawn
// where its time puts it with its text on hover, the exchange as arrows between the rows of the
// library and the interaction manager, the prompt with its waveform, the table in time order;
// nothing taken from outside the page. A lane of very many events is drawn by density and the
// page keeps a bounded size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/timeline/timelinemodel.h"
#include "timeline/pagewriter.h"

namespace {

// Renders flow models with pageOf and checks the text of the page. The fixture renders the small
// flow anew for each of its tests, which take whole lines out of it with linesWith and compare
// them exactly, so that the order of the elements and the page's line breaks are checked as well.
// The density tests build large models themselves and count elements with occurrences(), which
// goes on one byte after each find and so counts overlapping ones too.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The lines of the page that begin with prefix.
std::vector<std::string> linesWith(const std::string& page, const std::string& prefix) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < page.size()) {
        size_t end = page.find('\n', start);
        // A last line without a newline counts as well; start then passes the size and the loop
        // ends.
        if (end == std::string::npos) end = page.size();
        const std::string line = page.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        start = end + 1;
    }
    return found;
}

class PageWriterTest : public ::testing::Test {
protected:
    const std::string page = timeline::pageOf(timelinetest::smallFlow());
};

TEST_F(PageWriterTest, TheFiguresAndTheEndStandAtTheTop) {
    // 16 is the length of the doctype with its newline, so nothing may stand before it.
    EXPECT_EQ(page.compare(0, 16, "<!DOCTYPE html>\n"), 0);
    EXPECT_EQ(linesWith(page, "<dl class=\"figures\">"),
              std::vector<std::string>{
                  "<dl class=\"figures\"><div data-figure=\"language\"><dt>language</dt><dd>ENU "
                  "(0x0409, 1033)</dd></div><div data-figure=\"exit status\"><dt>exit "
                  "status</dt><dd>0: done</dd></div></dl>"});
    // The prefix leaves the class attribute open, so that an ending of any other class would be
    // found here too and fail the comparison.
    EXPECT_EQ(linesWith(page, "<p class=\"ending"),
              std::vector<std::string>{"<p class=\"ending good\" data-kind=\"end\" "
                                       "data-t=\"2400000\">Ended well at 2.400 s: both prompts "
                                       "played</p>"});
    // If the figures were missing, find would give npos, the largest size_t, and the check would
    // fail.
    EXPECT_LT(page.find("<dl class=\"figures\">"), page.find("<svg id=\"chart\""));
}

TEST_F(PageWriterTest, TheExchangeIsDrawnAsArrowsBetweenTheTwoRows) {
    // The library's row at y 224 above the interaction manager's at 264; 2 s of the 2.55 s
    // axis (2.5 s and a fiftieth) fall at 210 + 1040 * 2 / 2.55.
    EXPECT_EQ(linesWith(page, "<text class=\"row\""),
              (std::vector<std::string>{
                  "<text class=\"row\" x=\"18\" y=\"228\">4.1 the library</text>",
                  "<text class=\"row\" x=\"18\" y=\"268\">7.9 the interaction manager</text>"}));
    // The arrows keep clear of the marks at both ends: the request leaves 6 below its row (224 to
    // 230) and stops 7 before the other (264 to 257), the answer the same upwards. The expected
    // lines have no closing tag because the hover text goes on in the next line of the page.
    EXPECT_EQ(linesWith(page, "<line class=\"arrow"),
              (std::vector<std::string>{
                  "<line class=\"arrow request\" x1=\"1025.7\" y1=\"230\" x2=\"1025.7\" "
                  "y2=\"257\" data-t=\"2000000\" marker-end=\"url(#head-request)\"><title>2.000 s "
                  "· request · VrResourceControl · 4.1 → 7.9 · 44 bytes · event 107000",
                  "<line class=\"arrow answer\" x1=\"1026.1\" y1=\"258\" x2=\"1026.1\" "
                  "y2=\"231\" data-t=\"2001000\" marker-end=\"url(#head-answer)\"><title>2.001 s "
                  "· answer · VrResourceResult · 7.9 → 4.1 · 44 bytes · event 104000"}));
    // A message is marked on its sender's row: the request from 4.1 at 224, the answer from 7.9 at
    // 264.
    EXPECT_EQ(linesWith(page, "<circle "),
              (std::vector<std::string>{
                  "<circle class=\"mark request\" cx=\"1025.7\" cy=\"224\" r=\"5\" "
                  "data-t=\"2000000\"><title>2.000 s · request · VrResourceControl · 4.1 → 7.9 · "
                  "44 bytes · event 107000",
                  "<circle class=\"mark answer\" cx=\"1026.1\" cy=\"264\" r=\"5\" "
                  "data-t=\"2001000\"><title>2.001 s · answer · VrResourceResult · 7.9 → 4.1 · 44 "
                  "bytes · event 104000"}));
    // The labels stand 2 to the right of their arrows, the distance in data-dx. The arrows are
    // just 0.4 apart, so the second label is set 11 lower to keep the two readable.
    EXPECT_EQ(linesWith(page, "<text class=\"arrowlabel\""),
              (std::vector<std::string>{
                  "<text class=\"arrowlabel\" x=\"1027.7\" y=\"188\" data-t=\"2000000\" "
                  "data-dx=\"2\">request</text>",
                  "<text class=\"arrowlabel\" x=\"1028.1\" y=\"199\" data-t=\"2001000\" "
                  "data-dx=\"2\">answer: granted</text>"}));
}

TEST_F(PageWriterTest, RecordsAreColouredByLevelAndAnAssertionIsMarked) {
    // Both lines stand on 166 and differ in height, 28 for info and 48 for the assertion. 1500
    // microseconds fall at 210 + 1040 * 0.0015 / 2.55 = 210.6.
    EXPECT_EQ(linesWith(page, "<line class=\"rec"),
              (std::vector<std::string>{
                  "<line class=\"rec info\" x1=\"210\" y1=\"166\" x2=\"210\" y2=\"138\" "
                  "data-t=\"0\"><title>0.000 s · info",
                  "<line class=\"rec assertion\" x1=\"210.6\" y1=\"166\" x2=\"210.6\" y2=\"118\" "
                  "data-t=\"1500\"><title>0.001 s · assertion"}));
    // The triangle sits at the assertion's x, 6 above the top of its line at 118.
    EXPECT_EQ(linesWith(page, "<use href=\"#tri\""),
              std::vector<std::string>{"<use href=\"#tri\" class=\"assert\" x=\"210.6\" "
                                       "y=\"112\" data-t=\"1500\"><title>0.001 s · assertion"});
    // The record's own text is the hover text, escaped.
    EXPECT_NE(page.find("tovrel/tovrelhelper(153) : CORE_ASSERT COND &#39;false&#39; failed in "
                        "function &#39;notifyUser&#39;</title></use>"),
              std::string::npos);
}

TEST_F(PageWriterTest, ThePromptIsASpanWithItsWaveform) {
    // The start at 2.002 s falls at 210 + 1040 * 2.002 / 2.55 = 1026.5, and 0.3 s are 1040 * 0.3 /
    // 2.55 = 122.4 wide. The waveform below has to have the same x and width to lie inside the
    // span.
    EXPECT_EQ(linesWith(page, "<rect class=\"prompt"),
              std::vector<std::string>{
                  "<rect class=\"prompt played\" x=\"1026.5\" y=\"296\" width=\"122.4\" "
                  "height=\"66\" data-t=\"2002000\" data-d=\"300000\" data-w=\"3\"><title>prompt "
                  "1: \\UserData\\Tovrel\\ENU_99054.wav → /root/UserData/Tovrel/ENU_99054.wav"});
    // Column 0 from -0.5 to 0.25, column 1 silent: a hairline; up is the higher sample.
    EXPECT_EQ(linesWith(page, "<svg class=\"wave\""),
              std::vector<std::string>{
                  "<svg class=\"wave\" x=\"1026.5\" y=\"314\" width=\"122.4\" height=\"44\" "
                  "viewBox=\"0 -1 2 2\" preserveAspectRatio=\"none\" data-t=\"2002000\" "
                  "data-d=\"300000\" data-w=\"3\"><path d=\"M0.5 -0.25V0.50M1.5 "
                  "-0.02V0.00\"/></svg>"});
}

TEST_F(PageWriterTest, TheTableListsEveryEventInTimeOrder) {
    // The row of the phase has no class, so it begins differently from the others and is counted
    // apart. The sum matches the seven entries of order below.
    EXPECT_EQ(
        linesWith(page, "<tr data-lane=\"phases\"").size() + linesWith(page, "<tr class=").size(),
        7u);
    const std::vector<std::string> rows = linesWith(page, "<tr class=\"request\"");
    // An assertion, since rows[0] is read next.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              "<tr class=\"request\" data-lane=\"bus\" data-kind=\"request\" data-t=\"2000000\">"
              "<td class=\"t\">2.000 s</td><td>bus</td><td>request</td><td>4.1 → 7.9 · 44 bytes "
              "· event 107000 · VrResourceControl: vrResourceControl: 77247, activity: "
              "67</td></tr>");
    const char* const order[] = {"data-kind=\"phase\"",     "data-kind=\"record\"",
                                 "data-kind=\"assertion\"", "data-kind=\"request\"",
                                 "data-kind=\"answer\"",    "data-kind=\"prompt\"",
                                 "data-lane=\"end\""};
    // The search starts at the table, so that the same attributes further up in the page do not
    // count.
    const size_t table = page.find("<table class=\"events\">");
    size_t previous = table;
    for (const char* kind : order) {
        SCOPED_TRACE(kind);
        const size_t at = page.find(kind, table);
        // Has to stop the test: npos is larger than every position and would pass the comparison
        // below.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
    }
}

TEST_F(PageWriterTest, NothingComesFromOutsideThePage) {
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("url(http"), std::string::npos);
    // Every reference is to the page itself; the only address is the SVG namespace's name.
    for (size_t at = page.find("href=\""); at != std::string::npos;
         at = page.find("href=\"", at + 1))
        EXPECT_EQ(page[at + 6], '#') << page.substr(at, 40);
    // Equal counts mean that each "http" on the page belongs to the namespace's name; an https
    // address would upset them as well.
    EXPECT_EQ(occurrences(page, "http"), occurrences(page, "http://www.w3.org/2000/svg"));
    // Counts script tags without attributes, so both scripts have their code in the page.
    EXPECT_EQ(occurrences(page, "<script>"), 2u);
}

// A capture of 100,000 messages: the bus lane by density, its refusals one by one, the table
// of its notable events and of its kinds, far from the size of one element a message.
TEST(PageWriterDensityTest, AHundredThousandMessagesAreDrawnByDensity) {
    timeline::FlowModel model;
    model.title = "a busy bus";
    // The other lanes are off, so the elements counted below come from the bus.
    model.recordLane = model.audioLane = model.phaseLane = false;
    const size_t kMessages = 100000;
    for (size_t i = 0; i < kMessages; ++i) {
        timeline::BusMark mark;
        // 100 microseconds apart: the last message is at 99999 * 100 = 9999900, just under 10 s.
        mark.at = static_cast<timeline::Micros>(i) * 100;
        mark.kind = "VRSessionStatus";
        mark.text = "VRSessionStatus: isVrSessionActive: 1";
        mark.source = "7.9";
        mark.destination = "4.1";
        mark.bytes = 37;
        // True for 999, 1999 and so on up to 99999: a hundred refusals, the last message among
        // them.
        if (i % 1000 == 999) {
            mark.verdict = timeline::Verdict::refused;
            mark.kind = "refused";
            mark.text = "no magic word at its end";
        }
        model.marks.push_back(mark);
    }
    // A model filled by hand needs its length and its rows set before pageOf is called.
    model.length = model.marks.back().at;
    timeline::addPartiesOfMarks(&model);
    const std::string page = timeline::pageOf(model);
    // About 52 bytes a message, less than one circle of the small flow takes even without its
    // hover text.
    EXPECT_LT(page.size(), 5u * 1024 * 1024);
    // The hundred refusals one by one, no mark for the others.
    EXPECT_EQ(occurrences(page, "<use href=\"#cross\""), 100u);
    // Circles are what single messages get in the small flow, so none may be left here.
    EXPECT_EQ(occurrences(page, "<circle "), 0u);
    EXPECT_GT(occurrences(page, "<rect class=\"dense d0\""), 0u);
    EXPECT_EQ(occurrences(page, "<tr class=\"refused\""), 100u);
    EXPECT_NE(page.find("<p class=\"note\">99900 more events are not listed here"),
              std::string::npos);
    EXPECT_NE(
        page.find("<tr data-kind=\"VRSessionStatus\"><td>VRSessionStatus</td><td>99900</td></tr>"),
        std::string::npos);
    EXPECT_NE(page.find("<tr data-kind=\"refused\"><td>refused</td><td>100</td></tr>"),
              std::string::npos);
}

TEST(PageWriterDensityTest, ManyRecordsAreDrawnByDensityWithTheirErrorsOneByOne) {
    timeline::FlowModel model;
    model.busLane = model.audioLane = model.phaseLane = false;
    // Enough records to be past the limit for drawing one by one. Every 500th is an error,
    // beginning with record 0.
    for (size_t i = 0; i < 3 * timeline::kMostDrawn; ++i)
        model.records.push_back({static_cast<timeline::Micros>(i) * 1000,
                                 i % 500 == 0 ? timeline::Level::error : timeline::Level::trace,
                                 "record " + std::to_string(i)});
    model.length = model.records.back().at;
    const std::string page = timeline::pageOf(model);
    // The 12 errors are records 0, 500 and so on to 5500. That holds while 3 * kMostDrawn is from
    // 5501 to 6000; another limit needs another count here and in the last check.
    EXPECT_EQ(occurrences(page, "<line class=\"rec error\""), 12u);
    EXPECT_EQ(occurrences(page, "<line class=\"rec trace\""), 0u);
    EXPECT_GT(occurrences(page, "<rect class=\"dense d0\""), 0u);
    // The model has trace and error records alone, so both kinds of slice come from these two
    // levels.
    EXPECT_GT(occurrences(page, "<rect class=\"dense d2\""), 0u);
    // The attribute is counted over the whole page: one for each error and none for a trace
    // record.
    EXPECT_EQ(occurrences(page, "data-lane=\"records\""), 12u);
}

}  // namespace
