/*
 * Puts the whole page together as one string, from head to closing tag. The title, figures and
 * ending are written here, while drawingOf and eventTableOf supply the two large parts from the
 * same model. Text from the model is escaped at the point where it enters the markup.
 */
#include "pagewriter.h"

#include "markuptext.h"
#include "pageassets.h"
#include "pagedrawing.h"
#include "pagetable.h"

namespace timeline {

namespace {

std::string figures(const FlowModel& model) {
    std::string html = "<dl class=\"figures\">";
    for (const Figure& figure : model.figures) {
        html += "<div data-figure=\"" + escapeHtml(figure.name) + "\"><dt>" +
                escapeHtml(figure.name) + "</dt><dd>" + escapeHtml(figure.value) + "</dd></div>";
    }
    return html + "</dl>\n";
}

// Gives an empty string when the flow has no ending, so the page then has no such paragraph. A
// good ending is worded without its phase even if one is set.
std::string ending(const Ending& ending) {
    if (!ending.present) return std::string();
    std::string text;
    if (ending.good) {
        text = "Ended well at " + secondsText(ending.at) + ": " + ending.text;
    } else if (!ending.phase.empty()) {
        text = "Ended in " + ending.phase + " at " + secondsText(ending.at) + ": " + ending.text;
    } else {
        text = "Ended at " + secondsText(ending.at) + ": " + ending.text;
    }
    return std::string("<p class=\"ending ") + (ending.good ? "good" : "bad") +
           "\" data-kind=\"end\" data-t=\"" + std::to_string(ending.at) + "\">" + escapeHtml(text) +
           "</p>\n";
}

}  // namespace

std::string pageOf(const FlowModel& model) {
    // The style and scripts go in unescaped, because HTML reads the content of these elements as
    // raw text and entities in it would not be decoded.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\" data-script=\"none\">\n<head>\n<meta "
        "charset=\"utf-8\">\n"
        "<title>" +
        escapeHtml(model.title) + "</title>\n<style>\n" + kPageStyle + "</style>\n<script>" +
        kPageErrorScript + "</script>\n</head>\n<body>\n";
    html += "<h1>" + escapeHtml(model.title) + "</h1>\n";
    html += figures(model);
    html += ending(model.ending);
    html += "<p class=\"note\">" + escapeHtml(model.axisText) + "</p>\n";
    html +=
        "<div id=\"controls\"><button id=\"zoomin\" type=\"button\" title=\"zoom in\">+</button>"
        "<button id=\"zoomout\" type=\"button\" title=\"zoom out\">&#8722;</button>"
        "<button id=\"whole\" type=\"button\">whole axis</button><div id=\"detail\">Point "
        "at an event for its details; the wheel and the buttons zoom, a drag moves the "
        "axis.</div></div>\n";
    html += drawingOf(model);
    html += eventTableOf(model);
    // Last in the body, so the controls, drawing and table are already parsed when the script
    // runs.
    html += "<script>\n" + std::string(kPageScript) + "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace timeline
