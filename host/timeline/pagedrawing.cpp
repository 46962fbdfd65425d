/*
 * Turns a flow model into one SVG chart. The lanes are drawn first, from top to bottom, each
 * taking its height from a running position, and they fill two strings: bands and names that stay
 * outside the clipping, and events clipped to the axis. Only after the last lane is the height
 * known, so the svg element, the clip path and the grid are written then, around those strings.
 * The record and bus lanes change from single marks to density bars when they hold too many
 * events.
 */
#include "pagedrawing.h"

#include <stdio.h>

#include <algorithm>

#include "axisscale.h"
#include "density.h"
#include "markuptext.h"
#include "pagewriter.h"

namespace timeline {

namespace {

const double kCharWidth = 6.2;  // of the 11 px labels, near enough to keep labels apart
const double kLaneGap = 6;
const Micros kEmptyAxis = 1000000;

std::string num(double value) { return coordinate(value); }

// Keeps the moment in whole microseconds beside the drawn coordinate, which is rounded to a tenth
// and could not give it back.
std::string at(Micros start) { return " data-t=\"" + std::to_string(start) + "\""; }

std::string span(Micros start, Micros duration) {
    return at(start) + " data-d=\"" + std::to_string(duration) + "\"";
}

std::string titled(const std::string& text) { return "<title>" + escapeHtml(text) + "</title>"; }

size_t characters(const std::string& text) {
    size_t count = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so the two-byte "·" in a label
    // counts as one character.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Labels on a few text rows: each goes on the first row where it clears the previous label.
class LabelRows {
public:
    // The rows start with an end far to the left, so that the first label fits on row 0. There
    // must be at least one row, because place() always writes to one.
    explicit LabelRows(size_t rows) : m_end(rows, -1e9) {}
    size_t place(double x, const std::string& text) {
        const double end = x + static_cast<double>(characters(text)) * kCharWidth;
        for (size_t i = 0; i < m_end.size(); ++i) {
            // Six units stay free between labels: five characters at x 100 end at 131, so the next
            // label on that row must start at 137 or later. A row remembers only its latest label,
            // so labels should come from left to right.
            if (x >= m_end[i] + 6) {
                m_end[i] = end;
                return i;
            }
        }
        // When no row is clear the label is still placed, on the row whose last label ends
        // furthest left, where the overlap is smallest.
        const size_t row =
            static_cast<size_t>(std::min_element(m_end.begin(), m_end.end()) - m_end.begin());
        m_end[row] = end;
        return row;
    }

private:
    std::vector<double> m_end;
};

std::string markTitle(const BusMark& mark) {
    std::string text = secondsText(mark.at) + " · " + markKindName(mark);
    // The kind may be the same word as the mark's name, such as "refused", and is then not said
    // twice.
    if (!mark.kind.empty() && mark.kind != markKindName(mark)) text += " · " + mark.kind;
    if (!mark.source.empty() || !mark.destination.empty())
        text += " · " + mark.source + " → " + mark.destination;
    text += " · " + std::to_string(mark.bytes) + " bytes";
    if (mark.hasEventId) text += " · event " + std::to_string(mark.eventId);
    if (!mark.text.empty()) text += "\n" + mark.text;
    return text;
}

std::string recordTitle(const Record& record) {
    return secondsText(record.at) + " · " + levelName(record.level) + "\n" + record.text;
}

std::string phaseTitle(const Phase& phase) {
    std::string text = phase.name + ": " + secondsText(phase.start) + " to " +
                       secondsText(phase.end) + " (" + secondsText(phase.end - phase.start) + ")";
    if (!phase.detail.empty()) text += "\n" + phase.detail;
    return text;
}

std::string fileName(const std::string& path) {
    // Paths of the unit use backslashes and host paths slashes, so either one ends the folder
    // part.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds the model by reference, so the model must outlive it. One object makes one drawing: the
// lanes append to the strings and move m_y on, so a second svg() call would add them again below
// the first.
class Drawing {
public:
    explicit Drawing(const FlowModel& model) : m_model(model) {
        m_scale.left = kAxisLeft;
        m_scale.width = kAxisWidth;
        m_scale.from = 0;
        // A little room after the last moment, so that a mark there stays in sight; an axis
        // without length (nothing happened, or all at once) is drawn a second long.
        m_scale.to = model.length > 0 ? model.length + model.length / 50 : kEmptyAxis;
        m_y = kAxisTop + 8;
    }

    std::string svg() {
        if (m_model.phaseLane) phases();
        if (m_model.recordLane) records();
        if (m_model.busLane) bus();
        if (m_model.audioLane) audio();
        const double height = m_y + 4;
        // data-length is the span shown, with the extra room at its end: 10200000 for a model
        // length of 10000000.
        std::string out = "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                          num(kDrawingWidth) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " +
                          num(kDrawingWidth) + " " + num(height) + "\" data-left=\"" +
                          num(kAxisLeft) + "\" data-width=\"" + num(kAxisWidth) +
                          "\" data-length=\"" + std::to_string(m_scale.to) + "\" data-axis-top=\"" +
                          num(kAxisTop) + "\" data-axis-bottom=\"" + num(height) + "\">\n";
        out += defs(height);
        // SVG paints in document order: the bands lie lowest, then the grid, the axis line and the
        // events. With the grid before the bands, the bands would be painted over it.
        out += m_static;
        out += ticks(height);
        out += "<line class=\"axisline\" x1=\"" + num(kAxisLeft) + "\" y1=\"" + num(kAxisTop) +
               "\" x2=\"" + num(kAxisLeft + kAxisWidth) + "\" y2=\"" + num(kAxisTop) + "\"/>\n";
        out += "<g clip-path=\"url(#plot)\">\n" + m_plot + "</g>\n</svg>\n";
        return out;
    }

private:
    double x(Micros moment) const { return m_scale.x(moment); }

    std::string defs(double height) const {
        // One unit more on each side keeps a line that stands right on the axis's edge from being
        // cut down its middle.
        std::string out = "<defs><clipPath id=\"plot\"><rect x=\"" + num(kAxisLeft - 1) +
                          "\" y=\"0\" width=\"" + num(kAxisWidth + 2) + "\" height=\"" +
                          num(height) + "\"/></clipPath>\n";
        // The ids must match what mark() builds: "head-" with the exchange's name, or
        // "head-refusal" for an answer that does not grant.
        const struct {
            const char* id;
            const char* colour;
        } heads[] = {{"head-request", "#2f6fdf"},
                     {"head-answer", "#1e8e3e"},
                     {"head-refusal", "#d93025"},
                     {"head-release", "#8e44ad"}};
        for (const auto& head : heads) {
            // The tip of the head is at x 10 and refX is 9, so the tip reaches just past the
            // line's end. The automatic orientation lets one marker serve arrows up and down.
            out += std::string("<marker id=\"") + head.id +
                   "\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
                   "markerHeight=\"7\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" fill=\"" +
                   head.colour + "\"/></marker>\n";
        }
        // Both shapes are drawn around 0,0, so the x and y of a use element set their middle on
        // the moment and the row.
        out +=
            "<path id=\"cross\" d=\"M-5 -5L5 5M-5 5L5 -5\"/>\n"
            "<path id=\"tri\" d=\"M0 -6L6 5H-6z\"/>\n</defs>\n";
        return out;
    }

    std::string ticks(double height) const {
        std::string out = "<g id=\"ticks\">";
        for (const AxisTick& tick : ticksOf(m_scale.from, m_scale.to)) {
            const std::string p = num(x(tick.at));
            out += "<line x1=\"" + p + "\" y1=\"" + num(kAxisTop) + "\" x2=\"" + p + "\" y2=\"" +
                   num(height) + "\" class=\"grid\"/><text x=\"" + num(x(tick.at) + 3) + "\" y=\"" +
                   num(kAxisTop - 4) + "\">" + escapeHtml(tick.label) + "</text>";
        }
        return out + "</g>\n";
    }

    // A lane's band and name; returns the band's top and moves below it.
    double lane(const std::string& name, double height) {
        const double top = m_y;
        m_static += "<rect class=\"band\" x=\"0\" y=\"" + num(top) + "\" width=\"" +
                    num(kDrawingWidth) + "\" height=\"" + num(height) + "\"/>\n";
        m_static += "<text class=\"lane\" x=\"10\" y=\"" + num(top + 16) + "\">" +
                    escapeHtml(name) + "</text>\n";
        // The next lane starts below the gap: after the phases lane, 62 high, that is 68 below its
        // top.
        m_y = top + height + kLaneGap;
        return top;
    }

    // A label beside a moment; one that would run past the axis's end ends at the moment.
    bool endsAtMoment(Micros moment, double dx, const std::string& content) const {
        const double width = static_cast<double>(characters(content)) * kCharWidth;
        // The label changes sides only if it would cross the right end and also has room on the
        // left. A label too long for either side stays on the right, where the clip path cuts it.
        return x(moment) + dx + width > kAxisLeft + kAxisWidth && x(moment) - width > kAxisLeft;
    }
    double labelLeft(Micros moment, double dx, const std::string& content) const {
        const double width = static_cast<double>(characters(content)) * kCharWidth;
        // Has to decide as text() does, or LabelRows would reserve the wrong side. Ten characters
        // are 62 wide, so at x 500 with a dx of 3 a turned label takes 435 to 497, any other 503
        // to 565.
        return endsAtMoment(moment, dx, content) ? x(moment) - dx - width : x(moment) + dx;
    }
    void text(const std::string& cssClass, Micros moment, double dx, double y,
              const std::string& content) {
        std::string anchor;
        if (endsAtMoment(moment, dx, content)) {
            anchor = " text-anchor=\"end\"";
            // The gap changes sides with the label, and data-dx below carries the sign that was
            // really used.
            dx = -dx;
        }
        m_plot += "<text class=\"" + cssClass + "\" x=\"" + num(x(moment) + dx) + "\" y=\"" +
                  num(y) + "\"" + anchor + at(moment) +
                  (dx != 0 ? " data-dx=\"" + num(dx) + "\"" : "") + ">" + escapeHtml(content) +
                  "</text>\n";
    }

    void vertical(const std::string& cssClass, Micros moment, double y1, double y2,
                  const std::string& title, const std::string& extra = std::string()) {
        const std::string p = num(x(moment));
        m_plot += "<line class=\"" + cssClass + "\" x1=\"" + p + "\" y1=\"" + num(y1) + "\" x2=\"" +
                  p + "\" y2=\"" + num(y2) + "\"" + at(moment) + extra + ">" +
                  (title.empty() ? "" : titled(title)) + "</line>\n";
    }

    void rect(const std::string& cssClass, Micros start, Micros duration, double y, double height,
              double leastWidth, const std::string& title) {
        const double left = x(start);
        // A short or empty span keeps a visible width: a phase without duration is still 2 wide.
        // The least width is also written as data-w.
        const double width = std::max(leastWidth, x(start + duration) - left);
        m_plot += "<rect class=\"" + cssClass + "\" x=\"" + num(left) + "\" y=\"" + num(y) +
                  "\" width=\"" + num(width) + "\" height=\"" + num(height) + "\"" +
                  span(start, duration) + " data-w=\"" + num(leastWidth) + "\">" +
                  (title.empty() ? "" : titled(title)) + "</rect>\n";
    }

    void use(const char* shape, const std::string& cssClass, Micros moment, double y,
             const std::string& title) {
        m_plot += "<use href=\"#" + std::string(shape) + "\" class=\"" + cssClass + "\" x=\"" +
                  num(x(moment)) + "\" y=\"" + num(y) + "\"" + at(moment) + ">" + titled(title) +
                  "</use>\n";
    }

    // Bars of a density over a baseline, stacked by category, with one hover area a slice.
    void bars(const Density& density, double baseline, double tallest,
              const std::vector<std::string>& categoryNames, const std::string& what) {
        // The largest slice is the scale and gets the full height; 1 stands in for 0 so that the
        // divisor is never zero.
        const double highest = density.highest() > 0 ? density.highest() : 1;
        for (const DensityBin& bin : density.bins()) {
            if (bin.total == 0) continue;
            double y = baseline;
            std::string title = secondsText(bin.start) + " to " + secondsText(bin.end) + ": " +
                                std::to_string(bin.total) + " " + what;
            for (size_t c = 0; c < bin.counts.size(); ++c) {
                if (bin.counts[c] == 0) continue;
                // With a tallest bar of 50 and a highest total of 200, a count of 40 is 10 high.
                // Since y grows downwards, each category is subtracted and so stands on the one
                // before it.
                const double height = tallest * bin.counts[c] / highest;
                y -= height;
                rect("dense d" + std::to_string(c), bin.start, bin.end - bin.start, y, height, 1,
                     std::string());
                // categoryNames needs a name for each category of the density, in the same order.
                title += ", " + std::to_string(bin.counts[c]) + " " + categoryNames[c];
            }
            // Covers the slice's full height, so that even a very low bar is easy to point at, and
            // comes after the bars so that it lies over them.
            rect("hit", bin.start, bin.end - bin.start, baseline - tallest, tallest, 1, title);
        }
    }

    void phases() {
        const double top = lane("phases", 62);
        const double barTop = top + 6, barHeight = 18;
        // One set of rows serves the phases and the ending, so that the ending's label also keeps
        // clear of theirs where a row is free.
        LabelRows labels(2);
        for (const Phase& phase : m_model.phases) {
            rect("phase " + phase.id + (phase.failed ? " failed" : ""), phase.start,
                 phase.end - phase.start, barTop, barHeight, 2, phaseTitle(phase));
            for (Micros mark : phase.marks)
                vertical("failedread", mark, barTop, barTop + barHeight,
                         secondsText(mark) + " · " + phase.markName);
            // A bound past the span shown is left out: a 30 s bound has no line in a run of 10 s.
            if (phase.bound > 0 && phase.start + phase.bound <= m_scale.to) {
                vertical(
                    "bound", phase.start + phase.bound, top + 2, top + 28,
                    phase.name + ": its bound, " + secondsText(phase.bound) + " after its start");
            }
            const std::string label = phase.name + " " + secondsText(phase.end - phase.start);
            const size_t row = labels.place(labelLeft(phase.start, 3, label), label);
            // The two label rows stand 38 and 50 below the top, under the bars and inside the
            // lane's 62.
            text("phaselabel", phase.start, 3, top + 38 + 12 * static_cast<double>(row), label);
        }
        const Ending& ending = m_model.ending;
        if (ending.present) {
            const std::string cls = ending.good ? "good" : "bad";
            vertical("endline " + cls, ending.at, top + 2, top + 28,
                     secondsText(ending.at) + " · " + ending.text);
            const std::string label = ending.good ? "ended well" : "ended: " + ending.text;
            const size_t row = labels.place(labelLeft(ending.at, 3, label), label);
            text("endlabel", ending.at, 3, top + 38 + 12 * static_cast<double>(row), label);
        }
    }

    double recordHeight(Level level) const {
        switch (level) {
        case Level::trace: return 14;
        case Level::info: return 28;
        case Level::error: return 44;
        case Level::assertion: return 48;
        }
        return 28;
    }

    void record(const Record& record, double baseline) {
        vertical("rec " + std::string(levelName(record.level)), record.at, baseline,
                 baseline - recordHeight(record.level), recordTitle(record));
        if (record.level == Level::assertion)
            use("tri", "assert", record.at, baseline - recordHeight(record.level) - 6,
                recordTitle(record));
    }

    void records() {
        const double top = lane("library records", 72);
        // Leaves room for the tallest record: an assertion's line is 48 high, and its triangle
        // sits 6 above that with its tip at 60.
        const double baseline = top + 66;
        m_static += "<line class=\"rowline\" x1=\"" + num(kAxisLeft) + "\" y1=\"" + num(baseline) +
                    "\" x2=\"" + num(kAxisLeft + kAxisWidth) + "\" y2=\"" + num(baseline) +
                    "\"/>\n";
        const std::vector<Record>& all = m_model.records;
        if (all.size() <= kMostDrawn) {
            for (const Record& r : all) record(r, baseline);
            return;
        }
        // The level's own value is the category index, so the 4 here and the names given to bars()
        // must follow the order of Level.
        Density density(m_scale.to, kDensityBins, 4);
        size_t notable = 0;
        for (const Record& r : all) {
            density.add(r.at, static_cast<size_t>(r.level));
            notable += isNotable(r);
        }
        bars(density, baseline, 50, {"trace", "info", "error", "assertion"}, "records");
        // Over the bars the notable records are drawn again as single lines, but only while they
        // are few enough; past that limit the bars stand alone.
        if (notable <= kMostNotable)
            for (const Record& r : all)
                if (isNotable(r)) record(r, baseline);
    }

    void mark(const BusMark& mark, const std::vector<double>& rowCentre, LabelRows& labels,
              double labelTop) {
        const int row = markRow(m_model, mark);
        // Without parties there is no row to stand on and nothing is drawn, although bus() still
        // shows one empty row.
        if (row < 0) return;
        const double y = rowCentre[static_cast<size_t>(row)];
        const std::string kind = markKindName(mark);
        const bool refusal = mark.exchange == Exchange::answer && !mark.granted;
        const int to = partyRow(m_model, mark.destination);
        // An arrow needs two different rows. With no known destination, or with both parties
        // sharing the "others" row, the mark alone is drawn.
        if (mark.exchange != Exchange::none && to >= 0 && to != row) {
            const double target = rowCentre[static_cast<size_t>(to)];
            // The arrow starts 6 from the source's centre, clear of the circle of radius 5, and
            // stops 7 short of the target's. From a row at 100 to one at 140 it runs from 106 to
            // 133; the other way, from 134 to 107.
            const double direction = target > y ? 1 : -1;
            const std::string head = refusal ? "refusal" : exchangeName(mark.exchange);
            vertical(
                "arrow " + std::string(exchangeName(mark.exchange)) + (refusal ? " refusal" : ""),
                mark.at, y + 6 * direction, target - 7 * direction, markTitle(mark),
                " marker-end=\"url(#head-" + head + ")\"");
            std::string label = exchangeName(mark.exchange);
            if (mark.exchange == Exchange::answer)
                label += mark.granted ? ": granted" : ": refused";
            // Only arrows take a label, so a plain message uses up no space in the label rows.
            const size_t labelRow = labels.place(labelLeft(mark.at, 2, label), label);
            text("arrowlabel", mark.at, 2, labelTop + 10 + 11 * static_cast<double>(labelRow),
                 label);
        }
        // Comes after the arrow, so a refused or malformed message of the exchange has both its
        // arrow and a cross, which takes the circle's place.
        if (mark.verdict != Verdict::decoded) {
            use("cross", "bad", mark.at, y, markTitle(mark));
            return;
        }
        const std::string p = num(x(mark.at));
        m_plot += "<circle class=\"mark " + kind + (refusal ? " refusal" : "") + "\" cx=\"" + p +
                  "\" cy=\"" + num(y) + "\" r=\"5\"" + at(mark.at) + ">" + titled(markTitle(mark)) +
                  "</circle>\n";
    }

    void bus() {
        // At least one row, so that a model without parties still has a bus lane, named "the bus".
        const size_t rows = std::max<size_t>(1, m_model.parties.size());
        const double labelBand = 26, rowHeight = 40;
        const double top = lane("bus", labelBand + rowHeight * static_cast<double>(rows));
        std::vector<double> centre;
        for (size_t i = 0; i < rows; ++i) {
            const double y = top + labelBand + rowHeight * static_cast<double>(i) + rowHeight / 2;
            centre.push_back(y);
            m_static += "<line class=\"rowline\" x1=\"" + num(kAxisLeft) + "\" y1=\"" + num(y) +
                        "\" x2=\"" + num(kAxisLeft + kAxisWidth) + "\" y2=\"" + num(y) + "\"/>\n";
            std::string name = "the bus";
            if (i < m_model.parties.size()) {
                const Party& party = m_model.parties[i];
                name = party.name.empty() ? party.address : party.address + " " + party.name;
            }
            m_static += "<text class=\"row\" x=\"18\" y=\"" + num(y + 4) + "\">" +
                        escapeHtml(name) + "</text>\n";
        }
        LabelRows labels(2);
        const std::vector<BusMark>& all = m_model.marks;
        if (all.size() <= kMostDrawn) {
            for (const BusMark& m : all) mark(m, centre, labels, top);
            return;
        }
        // Each row has its own density and is scaled by its own busiest slice, so bars of equal
        // height in two rows can mean different counts.
        std::vector<Density> densities(rows, Density(m_scale.to, kDensityBins, 3));
        size_t notable = 0;
        for (const BusMark& m : all) {
            const int row = markRow(m_model, m);
            if (row < 0) continue;
            // Each message counts once, and the verdict goes before the exchange, as in
            // markKindName: a refused request falls in category 2. The order must match the names
            // given to bars() below.
            const size_t category = m.verdict != Verdict::decoded  ? 2
                                    : m.exchange != Exchange::none ? 1
                                                                   : 0;
            densities[static_cast<size_t>(row)].add(m.at, category);
            notable += isNotable(m);
        }
        // A baseline 16 below the centre and a height of 32 put the bars evenly around the row's
        // line and leave 4 free on each side of the 40 high row.
        for (size_t i = 0; i < rows; ++i)
            bars(densities[i], centre[i] + 16, 32,
                 {"messages", "of the exchange", "refused or malformed"}, "messages");
        if (notable <= kMostNotable)
            for (const BusMark& m : all)
                if (isNotable(m)) mark(m, centre, labels, top);
    }

    void audio() {
        const double top = lane("audio", 80);
        for (size_t i = 0; i < m_model.prompts.size(); ++i) {
            const Prompt& prompt = m_model.prompts[i];
            std::string title = "prompt " + std::to_string(i + 1) + ": " + prompt.unitPath;
            if (!prompt.hostPath.empty()) title += " → " + prompt.hostPath;
            title += "\n" + secondsText(prompt.start) + " for " + secondsText(prompt.duration);
            if (prompt.played) {
                title += ", played on the " + prompt.sink + " sink";
                if (!prompt.copyPath.empty()) title += " as " + prompt.copyPath;
            } else {
                title += ", not played: " + prompt.whyNotPlayed;
            }
            rect(std::string("prompt ") + (prompt.played ? "played" : "notplayed"), prompt.start,
                 prompt.duration, top + 6, 66, 3, title);
            // The wave takes 24 to 68 below the top, inside the box that ends at 72 and under the
            // label at 19.
            if (!prompt.envelope.empty()) wave(prompt, top + 24, 44);
            std::string label = fileName(prompt.unitPath) + " · " + secondsText(prompt.duration);
            if (!prompt.played)
                label = fileName(prompt.unitPath) + " not played: " + prompt.whyNotPlayed;
            text("promptlabel", prompt.start, 4, top + 19, label);
        }
    }

    void wave(const Prompt& prompt, double y, double height) {
        // Two values make a column, so an odd one at the end is ignored.
        const size_t columns = prompt.envelope.size() / 2;
        const double left = x(prompt.start);
        const double width = std::max(3.0, x(prompt.start + prompt.duration) - left);
        // The inner svg has its own units, one per column across and -1 to 1 down, and is
        // stretched to the prompt's width without keeping proportions. The path therefore does not
        // depend on how wide the prompt is drawn.
        m_plot += "<svg class=\"wave\" x=\"" + num(left) + "\" y=\"" + num(y) + "\" width=\"" +
                  num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 -1 " +
                  std::to_string(columns) + " 2\" preserveAspectRatio=\"none\"" +
                  span(prompt.start, prompt.duration) + " data-w=\"3\"><path d=\"";
        char step[64];
        for (size_t c = 0; c < columns; ++c) {
            // Values outside the range are held at -1 and 1, which keeps the wave in its box and
            // the text of a step short enough for the buffer.
            float low = std::max(-1.0f, std::min(1.0f, prompt.envelope[2 * c]));
            float high = std::max(-1.0f, std::min(1.0f, prompt.envelope[2 * c + 1]));
            // A silent column still shows as a hairline.
            if (high - low < 0.02f) high = low + 0.02f;
            // Up is the higher sample; no "-0.00" for a zero.
            const double top = high == 0 ? 0.0 : -static_cast<double>(high);
            const double bottom = low == 0 ? 0.0 : -static_cast<double>(low);
            // Draws one upright line in the middle of its column: column 3 with a low of -0.25 and
            // a high of 0.5 gives "M3.5 -0.50V0.25".
            snprintf(step, sizeof step, "M%zu.5 %.2fV%.2f", c, top, bottom);
            m_plot += step;
        }
        m_plot += "\"/></svg>\n";
    }

    const FlowModel& m_model;
    AxisScale m_scale;
    // The top of the next lane; after the last lane it gives the drawing's height.
    double m_y;
    std::string m_static;  // bands and names, outside the clipped area
    std::string m_plot;    // the events, clipped to the axis
};

}  // namespace

std::string drawingOf(const FlowModel& model) { return Drawing(model).svg(); }

}  // namespace timeline
