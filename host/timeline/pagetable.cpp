/*
 * Turns the model into one HTML table of events and, for a crowded bus, a second table of counts
 * per kind. eventTableOf goes through the lanes that are switched on, has row() format each kept
 * event as finished markup, and collects the results with a time and a lane rank. Sorting and
 * cutting come only after that, so the lanes may be visited in any order. Events that get no row
 * are counted, and a note above the table gives their number.
 */
#include "pagetable.h"

#include <algorithm>
#include <map>

#include "markuptext.h"
#include "pagewriter.h"

namespace timeline {

namespace {

// A finished table row with its sort key. The ranks in use are phases 0, records 1, bus 2, audio 3
// and the end 4.
struct Row {
    Micros at = 0;
    int lane = 0;  // the order of rows at the same moment
    size_t index = 0;
    std::string html;
};

std::string cell(const std::string& text) { return "<td>" + escapeHtml(text) + "</td>"; }

// cssClass, lane and extra go into the tag as they are, so the caller must escape them where
// needed, and extra must begin with a space. The kind and the cell texts are escaped here. A null
// duration marks a moment rather than a span and leaves data-d out.
std::string row(const std::string& cssClass, const char* lane, const std::string& kind, Micros at,
                const Micros* duration, const std::string& extra, const std::string& what,
                const std::string& details) {
    std::string html = "<tr";
    if (!cssClass.empty()) html += " class=\"" + cssClass + "\"";
    html += std::string(" data-lane=\"") + lane + "\" data-kind=\"" + escapeHtml(kind) +
            "\" data-t=\"" + std::to_string(at) + "\"";
    if (duration) html += " data-d=\"" + std::to_string(*duration) + "\"";
    html += extra + "><td class=\"t\">" + escapeHtml(secondsText(at)) + "</td>" + cell(lane) +
            cell(what) + cell(details) + "</tr>\n";
    return html;
}

std::string markDetails(const BusMark& mark) {
    std::string text;
    // One known end is enough for the arrow; the other side is then blank. With both ends, 12
    // bytes and event id 3 the text starts "a → b · 12 bytes · event 3".
    if (!mark.source.empty() || !mark.destination.empty())
        text = mark.source + " → " + mark.destination + " · ";
    text += std::to_string(mark.bytes) + " bytes";
    if (mark.hasEventId) text += " · event " + std::to_string(mark.eventId);
    // The kind, unless the text form begins with it.
    if (!mark.kind.empty() && mark.kind != markKindName(mark) &&
        mark.text.compare(0, mark.kind.size(), mark.kind) != 0) {
        // Also reached when the text is shorter than the kind: compare then takes what is there
        // and finds a difference.
        text += " · " + mark.kind;
    }
    if (!mark.text.empty()) text += " · " + mark.text;
    return text;
}

std::string promptDetails(const Prompt& prompt) {
    std::string text = prompt.unitPath;
    if (!prompt.hostPath.empty()) text += " → " + prompt.hostPath;
    text += " · " + secondsText(prompt.duration);
    if (prompt.played) {
        text += " · played on the " + prompt.sink + " sink";
        if (!prompt.copyPath.empty()) text += " as " + prompt.copyPath;
    } else {
        text += " · not played: " + prompt.whyNotPlayed;
    }
    return text;
}

std::string kindTable(const FlowModel& model) {
    // The map gives the rows in name order and starts each count at zero. A decoded message counts
    // under its own kind, the others under the name markKindName gives them.
    std::map<std::string, unsigned long> counts;
    for (const BusMark& mark : model.marks)
        ++counts[mark.verdict == Verdict::decoded ? mark.kind : markKindName(mark)];
    std::string html =
        "<h2>Message kinds</h2>\n<table class=\"kinds\"><thead><tr><th>kind</th>"
        "<th>messages</th></tr></thead><tbody>\n";
    for (const auto& kind : counts)
        html += "<tr data-kind=\"" + escapeHtml(kind.first) + "\">" + cell(kind.first) +
                cell(std::to_string(kind.second)) + "</tr>\n";
    return html + "</tbody></table>\n";
}

}  // namespace

std::string eventTableOf(const FlowModel& model) {
    std::vector<Row> rows;
    const auto add = [&rows](Micros at, int lane, std::string html) {
        rows.push_back(Row{at, lane, rows.size(), std::move(html)});
    };
    // Strictly more than the limit: 2000 records are still listed in full, while 2001 leave only
    // the notable ones.
    const bool denseRecords = model.records.size() > kMostDrawn;
    const bool denseMarks = model.marks.size() > kMostDrawn;
    // Counts events without a row, both those skipped as not notable and those cut at kMostRows.
    // For example, 2500 records with 30 notable ones add 2470.
    size_t left = 0;
    if (model.phaseLane) {
        for (const Phase& phase : model.phases) {
            const Micros duration = phase.end - phase.start;
            std::string details = phase.detail;
            // The marks within a phase get no rows of their own, only their count: three marks
            // named "x" read "3 × x".
            if (!phase.marks.empty())
                details += (details.empty() ? "" : " · ") + std::to_string(phase.marks.size()) +
                           " × " + phase.markName;
            add(phase.start, 0,
                row(phase.failed ? "failed" : "", "phases", "phase", phase.start, &duration,
                    " data-name=\"" + escapeHtml(phase.id) + "\"",
                    phase.name + " (" + secondsText(duration) + ")", details));
        }
    }
    if (model.recordLane) {
        for (const Record& record : model.records) {
            if (denseRecords && !isNotable(record)) {
                ++left;
                continue;
            }
            const char* level = levelName(record.level);
            add(record.at, 1,
                row(level, "records", record.level == Level::assertion ? "assertion" : "record",
                    record.at, nullptr, std::string(" data-level=\"") + level + "\"", level,
                    record.text));
        }
    }
    if (model.busLane) {
        for (const BusMark& mark : model.marks) {
            if (denseMarks && !isNotable(mark)) {
                ++left;
                continue;
            }
            const std::string kind = markKindName(mark);
            std::string what = kind;
            if (mark.exchange == Exchange::answer)
                what += mark.granted ? " (granted)" : " (refused)";
            add(mark.at, 2,
                row(kind, "bus", kind, mark.at, nullptr, std::string(), what, markDetails(mark)));
        }
    }
    if (model.audioLane) {
        // Prompts are numbered from 1 in the model's order, not by time. The trace numbers them
        // the same way, so a number means the same prompt in both.
        for (size_t i = 0; i < model.prompts.size(); ++i) {
            const Prompt& prompt = model.prompts[i];
            add(prompt.start, 3,
                row(prompt.played ? "played" : "notplayed", "audio", "prompt", prompt.start,
                    &prompt.duration,
                    std::string(" data-played=\"") + (prompt.played ? "yes" : "no") + "\"",
                    "prompt " + std::to_string(i + 1), promptDetails(prompt)));
        }
    }
    const Ending& ending = model.ending;
    if (ending.present) {
        add(ending.at, 4,
            row(ending.good ? "good" : "bad", "end", "end", ending.at, nullptr,
                ending.phase.empty() ? std::string()
                                     : " data-phase=\"" + escapeHtml(ending.phase) + "\"",
                ending.good ? "ended well" : "ended", ending.text));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.lane < b.lane;
    });
    std::string html = "<h2>Events</h2>\n";
    // The cut must follow the sort, so that the earliest rows stay whichever lane they came from.
    // With 1200 rows the last 200 go and are added to the count.
    if (rows.size() > kMostRows) {
        left += rows.size() - kMostRows;
        rows.resize(kMostRows);
    }
    if (left > 0) {
        html += "<p class=\"note\">" + std::to_string(left) +
                " more events are not listed here: the drawing shows them, by density where they "
                "are many, and the trace has each of them.</p>\n";
    }
    html +=
        "<table class=\"events\"><thead><tr><th>time</th><th>lane</th><th>event</th>"
        "<th>details</th></tr></thead><tbody>\n";
    for (const Row& r : rows) html += r.html;
    html += "</tbody></table>\n";
    // The kinds are counted over all marks, including those that got no row above.
    if (model.busLane && denseMarks) html += kindTable(model);
    return html;
}

}  // namespace timeline
